// The Liquid signing job: what it sends for each kind of input and output, what it refuses, and
// how it takes the device's answers, against the fake's signer.
#include <gtest/gtest.h>

#include "platform/bitcoin/src/script.h"
#include "platform/crypto/src/hash.h"
#include "velmarin_wallet/tests/jade_sign_fixture.h"
#include "zorv_common/src/pset.h"
#include "zorv_purse/src/descriptor.h"

namespace velmarin_wallet::jade::sign {
namespace {

using namespace jade_sign_fixture;
using fake_jade::SignatureFault;
using wallet::Coin;

// Returns a reference into `request`, which must outlive it. `std::get` throws for a request of
// another kind, so this fits only the request that opens a job.
const protocol::SignLiquidTxParams& params_of(const protocol::Request& request) {
    return std::get<protocol::SignLiquidTxParams>(request.kind);
}

// Goes through one payment in three stages: the opening request is compared with the PSET, the job
// is run against the fake signer, and the `tx_input` records caught on the way are compared with
// the spent coins. The amounts balance: 60,000 + 50,000 + 40,000 in, and 100,000 + 49,000 + 1,000
// out.
TEST(JadeSignJob, SignsAPaymentAndEveryAddedSignatureVerifies) {
    const auto b = send_pset();
    auto made = Job::with(protocol::JadeNetwork::LiquidTestnet, b.pset, wallet::fingerprint(),
                          details_of(b));
    ASSERT_TRUE(made) << error_of(made);
    auto& [job, first] = *made;

    // The reference stays valid through the test because `run` takes its request by value and
    // works on a copy of `first`.
    const auto& params = params_of(first);
    EXPECT_EQ(params.network, protocol::JadeNetwork::LiquidTestnet);
    EXPECT_EQ(params.num_inputs, 3u);
    EXPECT_TRUE(params.use_ae_signatures);
    EXPECT_FALSE(params.additional_info);
    // The transaction goes without range proofs, with its surjection proofs.
    const auto sent = elements::parse_transaction(params.txn).value();
    // The expected transaction is built from the same PSET and then stripped of its range proofs.
    // The loop first checks that each output but the fee has both proofs; without that, the
    // comparison could pass on a PSET that never had any.
    auto expected_tx = elements::unsigned_transaction(b.pset).value();
    for (auto& output : expected_tx.outputs) {
        if (!output.is_fee()) {
            EXPECT_FALSE(output.witness.range_proof.empty());
            EXPECT_FALSE(output.witness.surjection_proof.empty());
        }
        output.witness.range_proof.clear();
    }
    EXPECT_EQ(sent, expected_tx);
    // Change on the internal chain is declared; the stranger's output and the fee are not, and
    // every blinded output is vouched for by its secrets.
    ASSERT_EQ(params.change.size(), 3u);
    EXPECT_FALSE(params.change[0]);
    ASSERT_TRUE(params.change[1]);
    EXPECT_TRUE(params.change[1]->is_change);
    const auto& single = std::get<protocol::change_address::Single>(params.change[1]->address);
    EXPECT_EQ(single.variant, protocol::Variant::Wpkh);
    // The path is 84h/1h/0h/1/4: 0x54 is 84, the top bit marks a hardened step, and the last two
    // steps are the internal chain and the index 4 that `send_pset` gave the change output.
    EXPECT_EQ(single.path, (protocol::Path{0x80000054, 0x80000001, 0x80000000, 1, 4}));
    EXPECT_FALSE(params.change[2]);
    ASSERT_EQ(params.trusted_commitments.size(), 3u);
    // Outputs 0 and 1 are the blinded ones. Output 2 is the fee, which has no commitment to vouch
    // for, so its slot is there but empty.
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(params.trusted_commitments[i]);
        EXPECT_EQ(params.trusted_commitments[i]->vbf,
                  base::Bytes(b.output_secrets[i]->value_blinder.begin(),
                              b.output_secrets[i]->value_blinder.end()));
        EXPECT_FALSE(params.trusted_commitments[i]->asset_blind_proof);
    }
    EXPECT_FALSE(params.trusted_commitments[2]);

    fake_jade::Signer signer(fake_jade::test_master());
    std::vector<protocol::TxInputParams> records;
    // The hook that can tamper with requests is used here only to watch them. It sees each request
    // before the signer does, and `get_if` passes over those that are not `tx_input`.
    auto signed_pset = run(job, first, signer, [&](protocol::Request& r) {
        if (auto* record = std::get_if<protocol::TxInputParams>(&r.kind))
            records.push_back(*record);
    });
    ASSERT_TRUE(signed_pset) << error_of(signed_pset);
    // Two signatures are expected for three inputs, since the third input is foreign.
    expect_signed(b.pset, *signed_pset, 2);
    // The signatures go into the PSET that the run returns; the job's own copy stays as it was
    // given.
    EXPECT_EQ(job.pset(), b.pset);

    // The tx_input records: P2PKH script codes of the keys, the spent commitments, no blinding
    // values outside swaps; a bare record for the foreign input.
    ASSERT_EQ(records.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        // Taking the first derivation entry is enough because both wallet inputs come from
        // single-key descriptors.
        const auto& [key, source] = *b.pset.inputs[i].bip32_derivation.begin();
        EXPECT_EQ(records[i].script_code,
                  bitcoin::p2pkh_script(crypto::hash160(key.serialize())).bytes);
        EXPECT_EQ(records[i].value_commitment,
                  elements::serialize(b.pset.inputs[i].witness_utxo->value));
        EXPECT_EQ(records[i].path, to_path(source.path));
        EXPECT_EQ(records[i].is_witness, true);
        EXPECT_FALSE(records[i].asset_id || records[i].abf || records[i].asset_blind_proof);
        EXPECT_TRUE(records[i].asset_generator.empty());
        EXPECT_FALSE(records[i].sighash);
    }
    // The foreign input still gets a record, with every field at its default, so the records stay
    // one per input and in PSET order.
    EXPECT_EQ(records[2], protocol::TxInputParams{});
}

// Input 0 reaches the job with its secrets and input 1 without them, so both ways of proving a
// swap input are used in one run. The counterparty's inputs 2 and 3 are left unsigned.
TEST(JadeSignJob, SignsASwapWithInputsProvenBySecretsAndByBlindProofs) {
    const auto s = swap_pset();
    auto made =
        Job::with(protocol::JadeNetwork::Liquid, s.blinded.pset, wallet::fingerprint(), s.details);
    ASSERT_TRUE(made) << error_of(made);
    auto& [job, first] = *made;
    const auto& params = params_of(first);

    // Foreign outputs get neither a change entry nor a trusted commitment in a swap.
    ASSERT_EQ(params.change.size(), 5u);
    EXPECT_FALSE(params.change[0]->is_change);  // the receive chain
    EXPECT_TRUE(params.change[1]->is_change);
    // Outputs 2 and 3 are the counterparty's and output 4 is the fee. In the payment test a
    // stranger's blinded output does get a trusted commitment; in a swap it does not.
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_FALSE(params.change[i]) << i;
        EXPECT_FALSE(params.trusted_commitments[i]) << i;
    }
    EXPECT_TRUE(params.trusted_commitments[0] && params.trusted_commitments[1]);

    ASSERT_TRUE(params.additional_info);
    const auto& info = *params.additional_info;
    EXPECT_EQ(info.tx_type, protocol::TxType::Swap);
    EXPECT_FALSE(info.is_partial);
    // Change is taken off what the wallet spends: 20,000 + 15,000 - 5,000 = 30,000. The policy
    // asset is not listed, as only the counterparty puts it in.
    EXPECT_EQ(info.wallet_input_summary,
              (std::vector<protocol::AssetSummary>{
                  {protocol::JadeAssetId::from(wallet::asset(0x11)), 30'000}}));
    // Only the output on the receive chain counts as received. The 5,000 of change has already
    // been taken off the input side and must not show up here again.
    EXPECT_EQ(info.wallet_output_summary,
              (std::vector<protocol::AssetSummary>{
                  {protocol::JadeAssetId::from(wallet::asset(0x22)), 20'000}}));

    fake_jade::Signer signer(fake_jade::test_master());
    std::vector<protocol::TxInputParams> records;
    auto signed_pset = run(job, first, signer, [&](protocol::Request& r) {
        if (auto* record = std::get_if<protocol::TxInputParams>(&r.kind))
            records.push_back(*record);
    });
    ASSERT_TRUE(signed_pset) << error_of(signed_pset);
    expect_signed(s.blinded.pset, *signed_pset, 2);

    ASSERT_EQ(records.size(), 4u);
    // These secrets come from `blinded`, which keeps them for all inputs; `swap_pset` clears the
    // entry of input 1 only in `details`.
    const auto& secrets = *s.blinded.input_secrets[0];
    EXPECT_EQ(records[0].asset_id, protocol::JadeAssetId::from(secrets.asset));
    EXPECT_EQ(records[0].value, 20'000u);
    EXPECT_EQ(records[0].abf,
              base::Bytes(secrets.asset_blinder.begin(), secrets.asset_blinder.end()));
    EXPECT_FALSE(records[0].asset_blind_proof);
    // The generator sent is the asset commitment of the spent output itself, so the device can
    // hold the asset and its blinder against it.
    EXPECT_EQ(records[0].asset_generator,
              base::Bytes(s.blinded.pset.inputs[0].witness_utxo->asset.commitment()->begin(),
                          s.blinded.pset.inputs[0].witness_utxo->asset.commitment()->end()));
    // With no secrets for input 1, its value of 15,000 can only come from the PSET. The record
    // then carries the two blind proofs in place of the blinders.
    EXPECT_EQ(records[1].value, 15'000u);
    EXPECT_FALSE(records[1].abf || records[1].vbf);
    EXPECT_EQ(records[1].asset_blind_proof, s.blinded.pset.inputs[1].asset_proof);
    EXPECT_EQ(records[1].value_blind_proof, s.blinded.pset.inputs[1].value_proof);
}

// Each case breaks one thing in a PSET that could otherwise be signed and expects `Job::with`
// itself to fail, before any request exists. The exact text is compared, so the index of the input
// or output named is checked too.
TEST(JadeSignJob, RefusesWhatTheDeviceCannotSignNamingTheFirstFaultInPsetOrder) {
    struct Case {
        const char* name;
        bool is_swap;
        // Takes the whole `Blinded` so that a case can change the secrets together with the PSET.
        std::function<void(wallet::Blinded&)> change;
        std::string text;
    };
    const auto fp = wallet::fingerprint();
    // Makes a change that replaces all inputs with a single one of 150,000, the sum of the
    // payment's outputs. The inner lambda captures the descriptor by value because it is called in
    // the loop below, long after the temporary passed in is gone.
    const auto plain_input = [](const ::descriptor::Descriptor& d, std::uint32_t index) {
        return [d, index](wallet::Blinded& b) {
            b.pset.inputs.clear();
            b.input_secrets.clear();
            wallet::add_input(b.pset, d, index, lbtc(150'000));
        };
    };
    const Case cases[] = {
        {"an output without script", false,
         [](wallet::Blinded& b) { b.pset.outputs[0].script.reset(); },
         "invalid PSET: output 0: no script, value or asset"},
        {"two keys of the wallet", false,
         [&](wallet::Blinded& b) {
             // Adds a second key under the wallet's fingerprint next to the one already there, so
             // the input no longer tells which key should sign.
             b.pset.inputs[1].bip32_derivation[{wallet::test_key(), true}] = {fp, {}};
         },
         "input 1 has several keys of the wallet"},
        {"no witness UTXO", false,
         [](wallet::Blinded& b) { b.pset.inputs[0].witness_utxo.reset(); },
         "input 0 has no witness UTXO"},
        {"ALL|ANYONECANPAY", false,
         [](wallet::Blinded& b) { b.pset.inputs[1].sighash_type = 0x81; },
         "input 1 has an unusual sighash type"},
        {"a P2PKH input", false, plain_input(wallet_descriptor("elpkh({}/0/*)", "44h/1h/0h"), 0),
         "input 0 has an unsupported script"},
        {"a P2SH input without redeem script", false,
         [](wallet::Blinded& b) { b.pset.inputs[1].redeem_script.reset(); },
         "input 1 has an unsupported script"},
        {"the first of two faults", false,
         [](wallet::Blinded& b) {
             // The two faults are of different kinds, and the later input is broken first.
             // Expecting input 0 in the text shows that the checks go input by input, not one kind
             // of check over all inputs.
             b.pset.inputs[1].sighash_type = 0x02;
             b.pset.inputs[0].witness_utxo.reset();
         },
         "input 0 has no witness UTXO"},
        {"only foreign inputs", false,
         [](wallet::Blinded& b) {
             // Drops the wallet's two inputs and leaves the foreign one that the loop put at the
             // end.
             b.pset.inputs.erase(b.pset.inputs.begin(), b.pset.inputs.begin() + 2);
         },
         "no input belongs to the wallet"},
        {"no inputs", false, [](wallet::Blinded& b) { b.pset.inputs.clear(); },
         "no input belongs to the wallet"},
        {"a swap spending an explicit coin", true,
         [](wallet::Blinded& b) {
             // Keeps the script and the amount of 15,000, so the only thing that changes is that
             // the coin is explicit instead of blinded.
             b.pset.inputs[1].witness_utxo =
                 wallet::output_of({wallet::asset(0x11), 15'000, false, 0},
                                   b.pset.inputs[1].witness_utxo->script_pubkey);
         },
         "input 1: the PSET does not prove what it spends"},
        {"a swap input proven neither way", true,
         [](wallet::Blinded& b) { b.pset.inputs[1].asset_proof.reset(); },
         "input 1: the PSET does not prove what it spends"},
        {"a swap input whose secrets do not match", true,
         [](wallet::Blinded& b) {
             // Both changes are needed. The raised value, 20,001 for a coin of 20,000, makes the
             // secrets miss the commitment, and removing the value proof closes the other way of
             // proving the input.
             b.input_secrets[0]->value += 1;
             b.pset.inputs[0].value_proof.reset();
         },
         "input 0: the PSET does not prove what it spends"},
        {"a swap change output left unblinded", true,
         [](wallet::Blinded& b) {
             // Removes all traces of blinding but leaves the explicit asset and amount. The output
             // still tells what it holds, yet nothing proves it, hence a different error from the
             // next case.
             auto& o = b.pset.outputs[1];
             o.value_commitment.reset();
             o.asset_commitment.reset();
             o.value_range_proof.reset();
             o.asset_surjection_proof.reset();
             o.blinding_key.reset();
             o.ecdh_key.reset();
         },
         "output 1: the PSET does not prove what it holds"},
        {"a swap change output without its explicit asset", true,
         [](wallet::Blinded& b) { b.pset.outputs[1].asset.reset(); },
         "output 1: the PSET does not tell what it holds"},
    };
    // The PSET is built anew for each case, so one case's change can't reach the next.
    for (const auto& c : cases) {
        auto s = swap_pset();
        auto b = c.is_swap ? s.blinded : send_pset();
        if (!c.is_swap) b.pset.inputs.pop_back();  // keep one foreign input at the end
        if (!c.is_swap) b.input_secrets.pop_back();
        // The payment's foreign input is swapped for a new one with no entry in `input_secrets`,
        // which then covers just the wallet's two inputs.
        if (!c.is_swap) wallet::add_input(b.pset, foreign(), 1, lbtc(1));
        c.change(b);
        auto details = details_of(b, c.is_swap);
        // The details are made after the change so that they pick up altered secrets. They then
        // need the same reset as in `swap_pset`: with its secrets present, input 1 would be proven
        // by them and the case that removes its asset proof would test nothing.
        if (c.is_swap) details.input_secrets[1].reset();
        const auto made = Job::with(protocol::JadeNetwork::Liquid, b.pset, fp, details);
        // Has to be an ASSERT, since reading `error()` of a result that holds a value is
        // undefined.
        ASSERT_FALSE(made) << c.name;
        EXPECT_EQ(made.error(), Error::unsupported(c.text))
            << c.name << ": " << made.error().what();
        EXPECT_EQ(made.error().what(), "the transaction can't be signed with a Jade: " + c.text);
    }
}

// The P2WSH input comes from the AMP2 multisig. The output is explicit and the details are empty,
// so the job gets no secrets at all; outside a swap it accepts that.
TEST(JadeSignJob, SendsAWitnessScriptAsItIsAndRefusesATaprootInput) {
    elements::Pset pset;
    wallet::add_input(pset, wallet::descriptor(amp2_text()), 3, lbtc(10'000));
    wallet::add_output(pset, foreign().at_index(0)->script_pubkey().value(), wallet::policy_asset(),
                       9'000, false);
    wallet::add_fee(pset, 1'000);
    auto made = Job::with(protocol::JadeNetwork::Liquid, pset, wallet::fingerprint(), {});
    ASSERT_TRUE(made) << error_of(made);
    fake_jade::Signer signer(fake_jade::test_master());
    std::vector<protocol::TxInputParams> records;
    auto& [job, first] = *made;
    auto signed_pset = run(job, first, signer, [&](protocol::Request& r) {
        if (auto* record = std::get_if<protocol::TxInputParams>(&r.kind))
            records.push_back(*record);
    });
    ASSERT_TRUE(signed_pset) << error_of(signed_pset);
    ASSERT_EQ(records.size(), 1u);
    // For P2WSH the script code is the witness script, whereas the P2WPKH inputs of the payment
    // test need a P2PKH script made from the key's hash.
    EXPECT_EQ(records[0].script_code, pset.inputs[0].witness_script->bytes);
    // One signature is the full count here: the multisig needs two, but the device holds only one
    // of the keys.
    expect_signatures_verify(*signed_pset, 1);

    // A taproot output whose derivation names the wallet's key is still not one the job signs.
    elements::Pset taproot;
    wallet::add_input(taproot, wallet_descriptor("eltr({}/0/*)", "86h/1h/0h"), 0, lbtc(10'000));
    // Copies the taproot key's origin into the ECDSA derivations, so the input counts as the
    // wallet's and the refusal is about its script, not about who owns it. The input must be added
    // first, as the origin is read from it.
    taproot.inputs[0].bip32_derivation[{wallet::test_key(), true}] =
        taproot.inputs[0].tap_key_origins.begin()->second.source;
    wallet::add_fee(taproot, 10'000);
    EXPECT_EQ(
        error_of(Job::with(protocol::JadeNetwork::Liquid, taproot, wallet::fingerprint(), {})),
        "the transaction can't be signed with a Jade: input 0 has an unsupported script");
}

// In the payment, inputs 0 and 1 are the wallet's and input 2 is foreign. A missing, unasked or
// badly encoded signature is reported with its input. One that is well formed but wrong is caught
// only when the added signatures are verified, and that error names no input.
TEST(JadeSignJob, TurnsEveryWrongAnswerIntoItsErrorAndLeavesThePsetAlone) {
    const FaultCase cases[] = {
        {"an empty signature for a wallet input", 1, SignatureFault::Empty,
         "the device did not sign input 1"},
        {"a signature for the foreign input", 2, SignatureFault::Foreign,
         "unexpected reply of the device: a signature for input 2, which is not the wallet's"},
        {"one byte", 0, SignatureFault::OneByte,
         "invalid signature from the device: input 0: an ECDSA signature that is not strict DER"},
        {"not DER", 1, SignatureFault::NotDer,
         "invalid signature from the device: input 1: an ECDSA signature that is not strict DER"},
        {"high S", 0, SignatureFault::HighS,
         "invalid signature from the device: added signature is invalid"},
        {"another key", 1, SignatureFault::WrongKey,
         "invalid signature from the device: added signature is invalid"},
        {"another sighash byte", 0, SignatureFault::WrongSighash,
         "invalid signature from the device: added signature is invalid"},
    };
    for (const auto& c : cases) {
        const auto b = send_pset();
        auto made =
            Job::with(protocol::JadeNetwork::Liquid, b.pset, wallet::fingerprint(), details_of(b));
        ASSERT_TRUE(made);
        fake_jade::Signer signer(fake_jade::test_master());
        // The fault is set before the run starts, on a signer made for this case alone, so no
        // fault carries over to the next one.
        signer.fault(c.input, c.fault);
        auto& [job, first] = *made;
        const auto result = run(job, first, signer);
        EXPECT_EQ(error_of(result), c.text) << c.name;
        // A failed run must leave no signature behind in the job's PSET, not even one accepted
        // before the bad answer.
        EXPECT_EQ(job.pset(), b.pset) << c.name;
    }
}

// Shows that the device's answer is checked against the PSET and not against the request that was
// sent. The segwit digest covers the spent value, so a signature made over another value can't
// verify.
TEST(JadeSignJob, ASignatureOverARequestFieldChangedOnTheWayFailsTheCheck) {
    const auto b = send_pset();
    auto made =
        Job::with(protocol::JadeNetwork::Liquid, b.pset, wallet::fingerprint(), details_of(b));
    ASSERT_TRUE(made);
    fake_jade::Signer signer(fake_jade::test_master());
    auto& [job, first] = *made;
    // The device is told another spent value for the first input and signs over that.
    bool done = false;
    const auto result = run(job, first, signer, [&](protocol::Request& r) {
        auto* record = std::get_if<protocol::TxInputParams>(&r.kind);
        // Only the first `tx_input` record is changed; the flag lets the later ones through as the
        // job made them.
        if (record == nullptr || done) return;
        done = true;
        // Borrows the commitment of the 50,000 coin for the input that spends 60,000. It is a
        // well-formed commitment, so the signer goes ahead and the mismatch comes to light only in
        // the job's check.
        record->value_commitment = elements::serialize(b.pset.inputs[1].witness_utxo->value);
    });
    EXPECT_EQ(error_of(result), "invalid signature from the device: added signature is invalid");
}

// Feeds answers to the job by hand, with no signer, to reach states that a well-behaved device
// would not produce.
TEST(JadeSignJob, AnswersOutOfTurnAreUnexpected) {
    const auto b = send_pset();
    // Each scenario needs a job that has had no reply yet, because every accepted reply moves it
    // on. The first request is dropped, as nothing here reads it.
    const auto fresh = [&] {
        return std::move(
            Job::with(protocol::JadeNetwork::Liquid, b.pset, wallet::fingerprint(), details_of(b))
                ->first);
    };
    const auto text = [](const protocol::Response& r) { return r.debug(); };

    // A `false` here is a valid answer, so it gets an error of its own instead of the one for an
    // unexpected reply.
    auto refused = fresh();
    EXPECT_EQ(error_of(refused.reply({protocol::Response::SignLiquidTx{false}})),
              "the device refused the transaction");

    // The job is still waiting for the answer to its opening request, so a signature comes too
    // soon, whatever its bytes are.
    auto early = fresh();
    // Builds a new response on each call: one is handed to `reply`, the other gives the expected
    // text.
    const auto signature = [] {
        return protocol::Response{
            protocol::Response::Signature{protocol::signature_result::Tx{base::Bytes{0x30}}}};
    };
    EXPECT_EQ(error_of(early.reply(signature())),
              "unexpected reply of the device: " + text(signature()));

    // A text where a signature belongs (the message-signing form of the answer).
    auto job = fresh();
    // Accepting the transaction starts the input records. The answers for inputs 0 and 1 each
    // bring the next `tx_input`, and the third brings the first `get_signature`, hence the `i < 2`
    // below.
    ASSERT_TRUE(job.reply({protocol::Response::SignLiquidTx{true}}));
    for (int i = 0; i < 3; ++i) {
        auto step = job.reply({protocol::Response::TxInput{base::Bytes(32)}});
        ASSERT_TRUE(step);
        const auto& request = std::get<step::Send>(*step).request;
        EXPECT_EQ(request.method(), i < 2 ? "tx_input" : "get_signature");
        if (i == 2) {
            EXPECT_EQ(std::get<protocol::GetSignatureParams>(request.kind).ae_host_entropy,
                      base::Bytes{});
        }
    }
    const auto message = [] {
        return protocol::Response{
            protocol::Response::Signature{protocol::signature_result::Message{"H+sig"}}};
    };
    // The job now does wait for a signature, so the response is of the right kind and is refused
    // for the form of its content.
    EXPECT_EQ(error_of(job.reply(message())), "unexpected reply of the device: " + text(message()));
}

// Calls `change_output` directly on one output at a time. An output it can't describe to the
// device gives no entry and no error, unlike an input, for which the same doubts make `Job::with`
// fail.
TEST(JadeSignJob, ChangeEntriesFollowTheDerivationsAndTheScriptShape) {
    const auto fp = wallet::fingerprint();
    // A 2-of-2 in which the other key is derived by index alone and the wallet's key through chain
    // 1. Index 9 therefore gives the wallet's path 3h/7h/1/9 that the case below expects.
    const auto amp0 = wallet::descriptor(fmt::format(
        "elsh(wsh(multi(2,{}/*,{}/1/*)))", wallet::bare_key("3h/7h", true), wallet::key("3h/7h")));
    struct Case {
        const char* name;
        std::function<void(elements::Pset&)> add;
        std::optional<protocol::ChangeOutput> expected;
    };
    // The hardened bit: `84 | h` is 84h, and `h` alone is 0h.
    constexpr std::uint32_t h = 0x80000000;
    const Case cases[] = {
        {"receive chain", [](auto& p) { wallet::add_output(p, receive(), 5, wallet::policy_asset(), 1); },
         protocol::ChangeOutput{protocol::change_address::Single{protocol::Variant::Wpkh,
                                                                 {84 | h, 1 | h, h, 0, 5}},
                                false}},
        {"internal chain of P2SH-P2WPKH",
         [](auto& p) {
             wallet::add_output(p, wallet_descriptor("elsh(wpkh({}/1/*))", "49h/1h/0h"), 2,
                                wallet::policy_asset(), 1);
         },
         protocol::ChangeOutput{protocol::change_address::Single{protocol::Variant::ShWpkh,
                                                                 {49 | h, 1 | h, h, 1, 2}},
                                true}},
        {"a stranger's output", [](auto& p) { wallet::add_output(p, foreign(), 1, wallet::policy_asset(), 1); },
         std::nullopt},
        {"two entries of the wallet",
         [&](auto& p) {
             wallet::add_output(p, internal(), 1, wallet::policy_asset(), 1);
             // Must follow `add_output`, since `back()` has to be the output just added. With two
             // keys under the wallet's fingerprint there is no single path to declare.
             p.outputs.back().bip32_derivation[{wallet::test_key(), true}] = {fp, {}};
         },
         std::nullopt},
        {"a P2PKH output",
         [](auto& p) {
             // The derivation does name the wallet's key; it is the script shape that has no entry
             // here.
             wallet::add_output(p, wallet_descriptor("elpkh({}/1/*)", "44h/1h/0h"), 1,
                                wallet::policy_asset(), 1);
         },
         std::nullopt},
        {"an AMP0 output with its two derivation entries",
         [&](auto& p) { wallet::add_output(p, amp0, 9, wallet::policy_asset(), 1); },
         protocol::ChangeOutput{protocol::change_address::Green{{3 | h, 7 | h, 1, 9}}, true}},
        {"an AMP2 output, whose multisig is not given",
         [](auto& p) { wallet::add_output(p, wallet::descriptor(amp2_text("1")), 1, wallet::policy_asset(), 1); },
         std::nullopt},
    };
    for (const auto& c : cases) {
        elements::Pset pset;
        c.add(pset);
        EXPECT_EQ(change_output(pset.outputs.back(), fp), c.expected) << c.name;
    }
}

// `factors` gives the two blinders back only if the secrets rebuild both commitments.
// `trusted_commitment` builds on the same secrets and falls back to the blind proofs when they
// don't fit.
TEST(JadeSignJob, FactorsAreTheBlindersThatMadeTheCommitments) {
    const auto b = send_pset();
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& output = b.pset.outputs[i];
        const auto& secrets = b.output_secrets[i];
        ASSERT_TRUE(secrets);
        const elements::ConfidentialAsset asset(*output.asset_commitment);
        const elements::ConfidentialValue value(*output.value_commitment);
        EXPECT_EQ(factors(secrets, asset, value),
                  (Factors{secrets->asset_blinder, secrets->value_blinder}));
        auto wrong = secrets;
        // One flipped bit in the value blinder leaves the asset side right, so this shows that the
        // value commitment is checked as well.
        wrong->value_blinder[31] ^= 1;
        EXPECT_FALSE(factors(wrong, asset, value));
        // Starts again from the good secrets so that the asset is the only thing wrong. This
        // version of `wrong` is also the one used for the fallback below.
        wrong = secrets;
        wrong->asset = wallet::asset(0x12);
        EXPECT_FALSE(factors(wrong, asset, value));
        EXPECT_FALSE(factors(std::nullopt, asset, value));
        // An explicit asset or amount has no commitment to open, so even the right secrets give
        // nothing.
        EXPECT_FALSE(factors(secrets, elements::ConfidentialAsset(*output.asset), value));
        EXPECT_FALSE(factors(secrets, asset, elements::ConfidentialValue(*output.amount)));

        // Without the secrets the blind proofs vouch, with the explicit asset and amount.
        const auto by_secrets = trusted_commitment(output, secrets);
        const auto by_proofs = trusted_commitment(output, wrong);
        ASSERT_TRUE(by_secrets && by_proofs);
        // The generator is the same by either route; what differs is how it is proven, by blinders
        // or by proofs.
        EXPECT_EQ(by_secrets->asset_generator, by_proofs->asset_generator);
        EXPECT_EQ(by_secrets->blinding_key.size(), 33u);
        EXPECT_EQ(by_proofs->value, *output.amount);
        EXPECT_EQ(by_proofs->asset_blind_proof, output.blind_asset_proof);
        EXPECT_FALSE(by_proofs->abf || by_proofs->vbf);
        auto unproven = output;
        // An empty proof counts as no proof. The secrets passed are the wrong ones, so neither
        // route is left.
        unproven.blind_value_proof = base::Bytes{};
        EXPECT_FALSE(trusted_commitment(unproven, wrong));
        unproven = output;
        // The blinding key is required by either route: without it even the right secrets give no
        // commitment.
        unproven.blinding_key.reset();
        EXPECT_FALSE(trusted_commitment(unproven, secrets));
    }
}

// Calls `swap_summary` directly with made-up totals, to reach sums that a real PSET would hardly
// hold.
TEST(JadeSignJob, SwapSummaryKeepsZeroTotalsAndChecksItsSums) {
    const auto give = wallet::asset(0x11);
    const auto take = wallet::asset(0x05);  // sorts before 0x11 by its internal bytes
    elements::Pset pset;
    // Three explicit outputs with empty scripts serve as slots; `summary` fills in their amounts
    // and assets.
    for (int i = 0; i < 3; ++i) wallet::add_output(pset, bitcoin::Script(), give, 0, false);
    const auto change_of = [](bool is_change) {
        return protocol::ChangeOutput{protocol::change_address::Green{{}}, is_change};
    };
    // All calls share one `pset`, so each must give three amounts and three assets, or an output
    // would keep values from the call before. The number in a `WalletInput` is the input's index,
    // used in error texts.
    const auto summary = [&](std::vector<WalletInput> inputs, std::vector<std::uint64_t> amounts,
                             std::vector<std::optional<protocol::ChangeOutput>> change,
                             std::vector<elements::AssetId> assets) {
        for (std::size_t i = 0; i < amounts.size(); ++i) {
            pset.outputs[i].amount = amounts[i];
            pset.outputs[i].asset = assets[i];
        }
        return swap_summary(pset, inputs, change);
    };
    // The whole input of `give` comes back as change: it stays, with 0.
    auto zero = summary({{0, give, 400}, {1, give, 600}}, {1'000, 70, 0},
                        {change_of(true), change_of(false), std::nullopt}, {give, take, give});
    ASSERT_TRUE(zero) << zero.error().what();
    // 400 + 600 spent less 1,000 of change is 0, and the asset is still listed. The 70 of the
    // other asset is the only amount received, as the third output has no entry.
    EXPECT_EQ(zero->wallet_input_summary,
              (std::vector<protocol::AssetSummary>{{protocol::JadeAssetId::from(give), 0}}));
    EXPECT_EQ(zero->wallet_output_summary,
              (std::vector<protocol::AssetSummary>{{protocol::JadeAssetId::from(take), 70}}));

    // 401 of change against 400 spent would take the total below zero, which an unsigned number
    // can't hold.
    const auto more = summary({{0, give, 400}}, {401, 0, 0},
                              {change_of(true), std::nullopt, std::nullopt}, {give, give, give});
    EXPECT_EQ(error_of(more),
              "the transaction can't be signed with a Jade: output 0: more change than the wallet "
              "spends");
    // Here the change is in an asset that no wallet input spends, so there is no total to take
    // even 1 from.
    const auto unspent = summary({{0, give, 400}}, {1, 1, 0},
                                 {std::nullopt, change_of(true), std::nullopt}, {give, take, give});
    EXPECT_EQ(error_of(unspent),
              "the transaction can't be signed with a Jade: output 1: more change than the wallet "
              "spends");

    // Totals that do not fit 64 bits are refused, never wrapped.
    const auto big = UINT64_MAX - 5;
    // The first two amounts come to UINT64_MAX - 2 and still fit; the third would pass the limit
    // by one, so the error names output 2.
    const auto outputs =
        summary({{0, give, 1}}, {big, 3, 3}, {change_of(false), change_of(false), change_of(false)},
                {take, take, take});
    EXPECT_EQ(error_of(outputs),
              fmt::format("the transaction can't be signed with a Jade: output 2: the totals of "
                          "asset {} do not fit 64 bits",
                          take.to_string()));
    // The sum would be UINT64_MAX + 4. The error says input 3, the index stored in the entry, and
    // not 1, its place in the list.
    const auto inputs = summary({{0, give, big}, {3, give, 9}}, {0, 0, 0},
                                {std::nullopt, std::nullopt, std::nullopt}, {give, give, give});
    EXPECT_EQ(error_of(inputs),
              fmt::format("the transaction can't be signed with a Jade: input 3: the totals of "
                          "asset {} do not fit 64 bits",
                          give.to_string()));
}

}  // namespace
}  // namespace velmarin_wallet::jade::sign
