// The Bitcoin signing job: the PSBT it sends, and the check of every signature the device adds.
#include <gtest/gtest.h>

#include "platform/bitcoin/src/psbt_sighash.h"
#include "platform/descriptor/src/psbt_update.h"
#include "platform/secp/src/schnorr.h"
#include "velmarin_wallet/src/jade/sign_btc.h"
#include "velmarin_wallet/tests/jade_sign_fixture.h"

namespace velmarin_wallet::jade::sign_btc {
namespace {

using namespace jade_sign_fixture;
using fake_jade::SignatureFault;

// Wraps raw bytes as the device's reply, so a test can hand the job an edited PSBT, or bytes that
// are no PSBT at all, without going through the fake.
protocol::Response answer(base::Bytes psbt) {
    return {protocol::Response::SignPsbt{std::move(psbt)}};
}

// What the device answers to the job's request.
base::Bytes device_answer(fake_jade::Signer& signer, const protocol::Request& request) {
    // Runs the request through the fake signer. A failed request is reported here, but the lines
    // after it still need a response of the PSBT kind.
    auto response = ask(signer, request);
    EXPECT_TRUE(response) << response.error();
    return std::get<protocol::Response::SignPsbt>(response->kind).value;
}

// The whole way of a good signing: create the job, look at what is sent, let the fake sign, merge
// the reply, then verify each signature independently of the job.
TEST(JadeSignBtc, SignsEveryWalletInputAndKeepsTheFullPreviousTransactions) {
    // The payment has three inputs of the wallet and then a stranger's: 0 and 1 are signed with
    // ECDSA, 2 with a taproot key, and 3 has to stay unsigned. The tables below count on these
    // positions.
    const auto psbt = wallet::btc_payment(3);
    auto made = Job::create(protocol::JadeNetwork::BitcoinTestnet, psbt, wallet::fingerprint());
    ASSERT_TRUE(made) << error_of(made);
    auto& [job, request] = *made;
    const auto& params = std::get<protocol::SignPsbtParams>(request.kind);
    EXPECT_EQ(params.network, protocol::JadeNetwork::BitcoinTestnet);
    EXPECT_FALSE(params.additional_info);
    const auto sent = bitcoin::parse_psbt(params.psbt).value();
    for (std::size_t i = 0; i < psbt.inputs.size(); ++i) {
        // The full previous transactions are left out of the copy that is sent, and the spent
        // outputs stay in. The next line checks that the caller's PSBT had them, as otherwise
        // their absence would prove nothing.
        EXPECT_FALSE(sent.inputs[i].non_witness_utxo) << i;
        EXPECT_TRUE(psbt.inputs[i].non_witness_utxo) << i;
        EXPECT_EQ(sent.inputs[i].witness_utxo, psbt.inputs[i].witness_utxo);
    }

    fake_jade::Signer signer(fake_jade::test_master());
    const auto result = job.reply(answer(device_answer(signer, request)));
    ASSERT_TRUE(result) << error_of(result);
    // The reply is merged into a copy. The job keeps the PSBT it was created with, without
    // signatures.
    EXPECT_EQ(job.psbt(), psbt);

    const auto tx = bitcoin::unsigned_transaction(*result).value();
    const bitcoin::SighashCache cache(tx);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& input = result->inputs[i];
        // The device never got this transaction, so it can only come from the job's own PSBT: the
        // result is built on that one and not on the device's answer.
        EXPECT_EQ(input.non_witness_utxo, psbt.inputs[i].non_witness_utxo);
        ASSERT_EQ(input.partial_sigs.size(), 1u) << i;
        const auto& [key, sig] = *input.partial_sigs.begin();
        // The digest is computed again from the result, so the check doesn't rely on the one the
        // job has already made.
        const auto message = bitcoin::ecdsa_message(*result, cache, i).value();
        EXPECT_TRUE(secp::verify_ecdsa(sig.signature, message.digest, key.key)) << i;
    }
    ASSERT_TRUE(result->inputs[2].tap_key_sig);
    EXPECT_TRUE(result->inputs[2].partial_sigs.empty());
    // A taproot signature carries no public key. The key to check against is the output key, the
    // 32-byte program in the spent script, and not the wallet's untweaked key.
    const auto program = bitcoin::match_p2tr(result->inputs[2].witness_utxo->script_pubkey).value();
    const auto digest = bitcoin::taproot_message(*result, cache, 2).value();
    EXPECT_TRUE(secp::verify_schnorr(result->inputs[2].tap_key_sig->signature, digest.span(),
                                     *secp::XOnlyPublicKey::parse(program.span())));
    EXPECT_TRUE(result->inputs[3].partial_sigs.empty());
    EXPECT_FALSE(result->inputs[3].tap_key_sig);
    // Nothing else of the device's PSBT is taken.
    auto stripped = *result;
    // With the signatures taken out, the result must equal the PSBT that went in, so any other
    // field copied from the device would show here.
    for (auto& input : stripped.inputs) {
        input.partial_sigs.clear();
        input.tap_key_sig.reset();
    }
    EXPECT_EQ(stripped, psbt);
}

// These checks run in `Job::create`, before there is a request to send. Each row spoils one thing
// in a good payment and names the error expected.
TEST(JadeSignBtc, RefusesAPsbtBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        std::function<void(bitcoin::Psbt&)> change;
        std::string text;  // empty: accepted
    };
    // With two spent outputs missing, the lower input is reported. The stranger's spent output is
    // required as well, since a taproot signature commits to the amounts and scripts of all
    // inputs. The type is checked only where the wallet signs: 0x81 is ALL with ANYONECANPAY and
    // is refused on input 0, while 0x83 passes on the stranger's. Type 0x00 exists only for
    // taproot, where it covers what ALL covers, so input 2 may have either.
    const Case cases[] = {
        {"only full previous transactions",
         [](auto& p) {
             p.inputs[1].witness_utxo.reset();
             p.inputs[2].witness_utxo.reset();
         },
         "input 1: the spent output is not in the PSBT"},
        {"the stranger's input without its spent output",
         [](auto& p) { p.inputs[3].witness_utxo.reset(); },
         "input 3: the spent output is not in the PSBT"},
        {"ALL|ANYONECANPAY", [](auto& p) { p.inputs[0].sighash_type = 0x81; },
         "input 0: only SIGHASH_ALL is signed"},
        {"the default type on an ECDSA input", [](auto& p) { p.inputs[1].sighash_type = 0x00; },
         "input 1: only SIGHASH_ALL is signed"},
        {"the default type on a taproot input", [](auto& p) { p.inputs[2].sighash_type = 0x00; },
         ""},
        {"ALL on a taproot input", [](auto& p) { p.inputs[2].sighash_type = 0x01; }, ""},
        {"NONE on a taproot input", [](auto& p) { p.inputs[2].sighash_type = 0x02; },
         "input 2: only SIGHASH_ALL is signed"},
        {"any type on the stranger's input", [](auto& p) { p.inputs[3].sighash_type = 0x83; }, ""},
        {"only the stranger's input",
         [](auto& p) { p.inputs.erase(p.inputs.begin(), p.inputs.begin() + 3); },
         "no input belongs to the wallet"},
        {"no inputs", [](auto& p) { p.inputs.clear(); }, "no input belongs to the wallet"},
    };
    for (const auto& c : cases) {
        // A new payment for every row, since `change` edits it in place.
        auto psbt = wallet::btc_payment(3);
        c.change(psbt);
        const auto made = Job::create(protocol::JadeNetwork::Bitcoin, psbt, wallet::fingerprint());
        if (c.text.empty()) {
            EXPECT_TRUE(made) << c.name << ": " << error_of(made);
        } else {
            EXPECT_EQ(error_of(made), "the transaction can't be signed with a Jade: " + c.text)
                << c.name;
        }
    }
}

// The fake spoils one input's signature per case, and the job has to refuse the whole reply with a
// message that names this input.
TEST(JadeSignBtc, ChecksEverySignatureTheDeviceAdds) {
    // The same fault can surface differently. An ECDSA signature comes with its key, so a wrong
    // key on input 0 is recognised as not the wallet's. On taproot input 2 no key is given, and
    // the wrong key shows only when the signature fails to verify. A high S is the other of two
    // equivalent values of a signature, and only the low one is accepted.
    const FaultCase cases[] = {
        {"a wallet input left unsigned", 1, SignatureFault::Empty,
         "the device did not sign input 1"},
        {"a taproot input left unsigned", 2, SignatureFault::Empty,
         "the device did not sign input 2"},
        {"the stranger's input signed", 3, SignatureFault::Foreign,
         "unexpected reply of the device: a signature for input 3, which is not the wallet's"},
        {"another key", 0, SignatureFault::WrongKey,
         "invalid signature from the device: input 0: a signature by a key that is not the "
         "wallet's"},
        {"high S", 1, SignatureFault::HighS,
         "invalid signature from the device: input 1: the signature does not verify"},
        {"SIGHASH_SINGLE", 0, SignatureFault::WrongSighash,
         "invalid signature from the device: input 0: unexpected sighash type"},
        {"an untweaked taproot key", 2, SignatureFault::WrongKey,
         "invalid signature from the device: input 2: the signature does not verify"},
        {"a taproot signature of another type", 2, SignatureFault::WrongSighash,
         "invalid signature from the device: input 2: unexpected sighash type"},
    };
    const auto psbt = wallet::btc_payment(3);
    for (const auto& c : cases) {
        auto made = Job::create(protocol::JadeNetwork::Bitcoin, psbt, wallet::fingerprint());
        ASSERT_TRUE(made);
        // A signer of its own for each case, so no fault carries over into the next.
        fake_jade::Signer signer(fake_jade::test_master());
        signer.fault(c.input, c.fault);
        EXPECT_EQ(error_of(made->first.reply(answer(device_answer(signer, made->second)))), c.text)
            << c.name;
    }
}

// A signature that was in the PSBT before the request doesn't count as the device's work: the job
// requires one that the reply adds.
TEST(JadeSignBtc, ARepeatedSignatureAddsNothing) {
    fake_jade::Signer signer(fake_jade::test_master());
    auto psbt = wallet::btc_payment(3);
    // The PSBT already holds input 0's signature, and the device returns only that one.
    {
        // A first round without faults yields a genuine signature. Only input 0's is copied back,
        // so inputs 1 and 2 enter the second round unsigned.
        auto made = Job::create(protocol::JadeNetwork::Bitcoin, psbt, wallet::fingerprint());
        const auto signed_psbt = made->first.reply(answer(device_answer(signer, made->second)));
        psbt.inputs[0].partial_sigs = signed_psbt->inputs[0].partial_sigs;
    }
    auto made = Job::create(protocol::JadeNetwork::Bitcoin, psbt, wallet::fingerprint());
    // Set only after the first round, which needs the same signer to sign normally.
    signer.fault(0, SignatureFault::Repeat);
    EXPECT_EQ(error_of(made->first.reply(answer(device_answer(signer, made->second)))),
              "the device did not sign input 0");
}

// Sends one job a series of replies that don't fit. First come a wrong kind, bytes that don't
// parse and another transaction, then edits of a good answer.
TEST(JadeSignBtc, RefusesAnswersOfAnotherKindOrTransaction) {
    const auto psbt = wallet::btc_payment(3);
    auto made = Job::create(protocol::JadeNetwork::Bitcoin, psbt, wallet::fingerprint());
    ASSERT_TRUE(made);
    // Replying doesn't change the job, so this one serves for all the replies below, and a refused
    // reply leaves nothing behind for the next.
    const auto& job = made->first;
    fake_jade::Signer signer(fake_jade::test_master());
    // Taken before the fault is set further down, so the edits in the table start from a correctly
    // signed answer.
    const auto good = bitcoin::parse_psbt(device_answer(signer, made->second)).value();

    const protocol::Response other_kind{protocol::Response::SignLiquidTx{true}};
    const auto debug = other_kind.debug();
    EXPECT_EQ(error_of(job.reply(protocol::Response{protocol::Response::SignLiquidTx{true}})),
              "unexpected reply of the device: " + debug);
    // Four bytes are too few for a PSBT. Only the start of the message is compared, as the rest is
    // the parser's own text.
    EXPECT_EQ(error_of(job.reply(answer({0x70, 0x73, 0x62, 0x74})))
                  .rfind("unexpected reply of the device: not a PSBT: ", 0),
              0u);

    signer.fault(fake_jade::PsbtFault::OtherTransaction);
    EXPECT_EQ(error_of(job.reply(answer(device_answer(signer, made->second)))),
              "unexpected reply of the device: the PSBT of another transaction");

    struct Case {
        const char* name;
        std::function<void(bitcoin::Psbt&)> change;
        std::string text;
    };
    // The key is fixed, so the two calls in the table below give a public key and a signature that
    // belong together.
    const auto stranger_key = [] {
        base::ByteArray<32> b;
        b[31] = 9;
        return secp::SecretKey::parse(b.span()).value();
    };
    // The first row shortens both the input list and the transaction, which keeps the PSBT well
    // formed, so it is refused for the transaction and not by the parser. Changed output data is
    // accepted, because only signatures are taken from the answer. The taproot signature is
    // refused although input 0 still has its valid ECDSA one.
    const Case cases[] = {
        {"one input fewer",
         [](auto& p) {
             p.inputs.pop_back();
             p.unsigned_tx->inputs.pop_back();
         },
         "unexpected reply of the device: the PSBT of another transaction"},
        {"another lock time", [](auto& p) { p.unsigned_tx->lock_time = 1; },
         "unexpected reply of the device: the PSBT of another transaction"},
        {"outputs' data changed", [](auto& p) { p.outputs[0].bip32_derivation.clear(); }, "ok"},
        {"a taproot signature on a P2WPKH input",
         [&](auto& p) { p.inputs[0].tap_key_sig = p.inputs[2].tap_key_sig; },
         "invalid signature from the device: input 0: a taproot signature for another kind of "
         "output"},
        {"a signature by a key the PSBT gives another fingerprint",
         [&](auto& p) {
             // The signature is not made over this input's digest either, yet the expected error
             // is about the key: whose key it is gets checked before the signature is verified.
             const bitcoin::PublicKey key{stranger_key().public_key(), true};
             p.inputs[1].partial_sigs.insert_or_assign(
                 key,
                 bitcoin::EcdsaSig{secp::sign_ecdsa(stranger_key(), base::ByteArray<32>{}), 1});
         },
         "invalid signature from the device: input 1: a signature by a key that is not the "
         "wallet's"},
    };
    for (const auto& c : cases) {
        auto changed = good;
        c.change(changed);
        // `error_of` gives "ok" for an accepted reply, so the one good row goes through the same
        // comparison as the refusals.
        EXPECT_EQ(error_of(job.reply(answer(bitcoin::serialize(changed)))), c.text) << c.name;
    }
    // Neither the refused replies nor the accepted one has touched the job's own PSBT.
    EXPECT_EQ(job.psbt(), psbt);
}

// A P2PKH input gets as far as the reply and is refused there, because the digest used to check
// ECDSA signatures exists only for segwit scripts.
TEST(JadeSignBtc, ALegacyInputSignatureHasNoSegwitHash) {
    // One input of the wallet and then the stranger's, which is therefore at position 1 here.
    auto psbt = wallet::btc_payment(1);
    // A P2PKH input of the seed in place of the stranger's.
    const auto pkh = wallet_descriptor("pkh({}/0/*)", "44h/1h/0h").at_index(0).value();
    // The stranger's data has to go before `update_input` fills in the new key: the old previous
    // transaction would contradict the replaced script, and the old derivations would stay beside
    // the new one.
    psbt.inputs[1].witness_utxo->script_pubkey = pkh.script_pubkey().value();
    psbt.inputs[1].non_witness_utxo.reset();
    psbt.inputs[1].bip32_derivation.clear();
    ASSERT_TRUE(::descriptor::update_input(psbt, 1, pkh));
    auto made = Job::create(protocol::JadeNetwork::Bitcoin, psbt, wallet::fingerprint());
    ASSERT_TRUE(made) << error_of(made);
    fake_jade::Signer signer(fake_jade::test_master());
    auto answered = bitcoin::parse_psbt(device_answer(signer, made->second)).value();
    // The device signs it somehow; the job cannot check such a signature.
    const auto& [key, source] = *psbt.inputs[1].bip32_derivation.begin();
    answered.inputs[1].partial_sigs.insert_or_assign(
        key, answered.inputs[0].partial_sigs.begin()->second);
    EXPECT_EQ(error_of(made->first.reply(answer(bitcoin::serialize(answered)))),
              "invalid signature from the device: input 1: script is not a script pubkey for a "
              "p2wpkh output");
}

}  // namespace
}  // namespace velmarin_wallet::jade::sign_btc
