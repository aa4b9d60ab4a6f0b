// The signing jobs and the address display against the fake Jade, through the transport and the
// Jade manager as the model drives them: every request goes over TCP to the fake, which signs
// with its own seed, and every answer comes back through the manager's decoders.
#include <gtest/gtest.h>

#include "platform/bitcoin/src/psbt_sighash.h"
#include "platform/codec/src/cbor/encode.h"
#include "platform/secp/src/schnorr.h"
#include "testing/fakes/fake_jade/src/cbor_fields.h"
#include "velmarin_desktop/tests/jade_driver.h"
#include "velmarin_wallet/src/jade/receive.h"
#include "velmarin_wallet/src/jade/sign_btc.h"
#include "velmarin_wallet/tests/jade_sign_fixture.h"
#include "zorv_common/src/pset.h"

namespace velmarin_desktop::serial {
namespace {

namespace sign = velmarin_wallet::jade::sign;
namespace address = velmarin_wallet::jade::receive;
namespace sign_btc = velmarin_wallet::jade::sign_btc;
namespace wallet = fake_jade::wallet;
using namespace jade_sign_fixture;
using fake_jade::SignatureFault;

// A fake device that signs with the test seed, and the link to it.
struct Device {
    // The member's life bounds the link: tests declare the Device before the Driver, so the fake
    // is still there when the Driver is destroyed.
    fake_jade::FakeJade fake;
    // The second argument is a fixed text. The address test gets it back for each of its
    // descriptions, so that test proves what was asked, not how an address is derived.
    Device() { fake.use_signer(fake_jade::test_master(), "tlq1fakeaddress"); }
};

// Runs a Liquid job over the link to its end.
std::expected<elements::Pset, sign::Error> sign_over(Driver& link, sign::Job& job,
                                                     protocol::Request request) {
    // The cap turns a job that keeps asking for another message into a failed test instead of a
    // hang. A three-input payment takes seven rounds: one sign_liquid_tx, three tx_input and three
    // get_signature.
    for (int guard = 0; guard < 1'000; ++guard) {
        // A call that brings back no response is marked as a test failure here, because no caller
        // expects the link itself to break. It is also returned as an error, since the job has
        // nothing to decode.
        auto answer = link.call(request);
        if (!answer) {
            ADD_FAILURE() << answer.error().what();
            return std::unexpected(sign::Error::unexpected_reply(answer.error().what()));
        }
        // The job keeps the protocol state and decides what comes next. This loop carries messages
        // and never looks inside an answer.
        auto step = job.reply(std::move(*answer));
        // An answer the job rejects is returned without a test failure, so the fault table below
        // can compare its text.
        if (!step) return std::unexpected(std::move(step.error()));
        if (auto* done = std::get_if<sign::step::Done>(&*step)) return std::move(done->pset);
        // Done was ruled out above, so std::get throws if the step holds something other than
        // Send. The parameter is overwritten, and the next round sends it.
        request = std::move(std::get<sign::step::Send>(*step).request);
    }
    return std::unexpected(sign::Error::unexpected_reply("endless"));
}

// The payment has three inputs and, as the foreign-signature case further down shows, input 2 is
// not the wallet's. The device is still asked for three signatures, while two are expected in the
// result.
TEST(JadeSignLink, SignsALiquidPaymentOnTheDevice) {
    Device device;
    Driver link(device.fake.device_name());
    const auto b = send_pset();
    // The result is a pair: the job in first and the opening request in second. Both go to
    // sign_over, which needs the request before there is an answer to feed the job.
    auto made = sign::Job::with(protocol::JadeNetwork::LiquidTestnet, b.pset, wallet::fingerprint(),
                                details_of(b));
    ASSERT_TRUE(made) << error_of(made);
    const auto result = sign_over(link, made->first, made->second);
    ASSERT_TRUE(result) << error_of(result);
    expect_signed(b.pset, *result, 2);
    // One sign_liquid_tx, then three tx_input and three get_signature requests, in that order.
    std::vector<std::string> methods;
    // The whole list is compared, so an extra, missing or reordered message fails. All inputs must
    // be sent before the first signature is asked for.
    for (const auto& r : device.fake.requests()) methods.push_back(r.method);
    EXPECT_EQ(methods,
              (std::vector<std::string>{"sign_liquid_tx", "tx_input", "tx_input", "tx_input",
                                        "get_signature", "get_signature", "get_signature"}));
}

// This takes the same path as the payment, but on the Liquid network and with the signing details
// the swap fixture supplies instead of those details_of would build.
TEST(JadeSignLink, SignsASwapOnTheDevice) {
    Device device;
    Driver link(device.fake.device_name());
    const auto swap = swap_pset();
    const auto& b = swap.blinded;
    const auto& details = swap.details;
    auto made =
        sign::Job::with(protocol::JadeNetwork::Liquid, b.pset, wallet::fingerprint(), details);
    ASSERT_TRUE(made) << error_of(made);
    const auto result = sign_over(link, made->first, made->second);
    ASSERT_TRUE(result) << error_of(result);
    expect_signed(b.pset, *result, 2);
}

// The order matters here: the multisig is registered under a name first, and the signing request
// then points to that name to describe the output that returns to the account.
TEST(JadeSignLink, RegistersAnAmp2MultisigThenDeclaresItsOutputAsChange) {
    Device device;
    Driver link(device.fake.device_name());
    const auto descriptor = zorv_purse::descriptor::PurseDescriptor::from_str(
        "ct(slip77(9c8e4f05c7711a98c838be228bcb84924d4570ca53f35fa1c793e58841d47023)," +
        amp2_text("<0;1>") + ")");
    ASSERT_TRUE(descriptor) << descriptor.error().what();
    // The text is a prefix for the registration name. Later checks read the full name from
    // multisig->name instead of spelling it out.
    const auto multisig = sign::Multisig::from_descriptor("amp2_", *descriptor);
    ASSERT_TRUE(multisig);

    // The amounts balance: 30'000 in, then 20'000 to a foreign script, 9'000 back to the account
    // and 1'000 as the fee. The order of the calls fixes the output positions, so the account's
    // own output is number 1.
    elements::Pset pset;
    const std::vector<wallet::Coin> coins{{wallet::policy_asset(), 30'000, true, 8}};
    wallet::add_input(pset, wallet::descriptor(amp2_text()), 0, coins[0]);
    wallet::add_output(pset, foreign().at_index(1)->script_pubkey().value(), wallet::policy_asset(),
                       20'000);
    // Branch 1 and index 2 are chosen here and come back as the {1, 2} paths in the change
    // declaration checked below.
    wallet::add_output(pset, wallet::descriptor(amp2_text("1")), 2, wallet::policy_asset(), 9'000);
    wallet::add_fee(pset, 1'000);
    const auto b = wallet::blind(std::move(pset), coins);
    // The multisig must recognise an output of this transaction as its own; otherwise there would
    // be no change to declare.
    ASSERT_TRUE(multisig->pays(b.pset));

    const auto registered =
        link.call(multisig->register_request(protocol::JadeNetwork::LiquidTestnet));
    ASSERT_TRUE(registered) << registered.error().what();
    EXPECT_TRUE(std::get<protocol::Response::RegisterMultisig>(registered->kind).value);
    // A positive answer alone would not show that the name arrived intact, so the fake's own list
    // is read. It must hold this one name and nothing else.
    device.fake.with_signer([&](fake_jade::Signer& s) {
        EXPECT_EQ(s.registered(), std::vector<std::string>{multisig->name});
    });

    auto details = details_of(b);
    // The details from the fixture are extended with the multisig, which lets the job describe
    // output 1 by a registered name and key paths.
    details.multisig = multisig;
    auto made = sign::Job::with(protocol::JadeNetwork::LiquidTestnet, b.pset, wallet::fingerprint(),
                                details);
    ASSERT_TRUE(made) << error_of(made);
    // The opening request is inspected before it is sent. Its change list runs parallel to the
    // outputs: three entries for payment, change and fee, with the entry at 1 filled in.
    const auto& change = std::get<protocol::SignLiquidTxParams>(made->second.kind).change;
    ASSERT_EQ(change.size(), 3u);
    ASSERT_TRUE(change[1]);
    EXPECT_TRUE(change[1]->is_change);
    // Both paths are {1, 2}, the branch and index given to add_output above. A wrong branch or
    // index would describe a different script of the same account.
    EXPECT_EQ(std::get<protocol::change_address::Multi>(change[1]->address),
              (protocol::change_address::Multi{multisig->name, {{1, 2}, {1, 2}}}));
    const auto result = sign_over(link, made->first, made->second);
    ASSERT_TRUE(result) << error_of(result);
    // The transaction has a single input, hence the count of 1.
    expect_signatures_verify(*result, 1);
}

// Unlike the Liquid job, this one needs a single exchange: the whole PSBT goes out in one request,
// and reply() turns the one answer into the signed PSBT.
TEST(JadeSignLink, SignsABitcoinPsbtOnTheDevice) {
    Device device;
    Driver link(device.fake.device_name());
    const auto psbt = wallet::btc_payment(3);
    auto made =
        sign_btc::Job::create(protocol::JadeNetwork::BitcoinTestnet, psbt, wallet::fingerprint());
    ASSERT_TRUE(made) << error_of(made);
    auto answer = link.call(made->second);
    ASSERT_TRUE(answer) << answer.error().what();
    const auto result = made->first.reply(std::move(*answer));
    ASSERT_TRUE(result) << error_of(result);

    // The PSBT is read back from what the fake received, because it differs from the one given to
    // the job. One call was made, so the last request is the signing request.
    const auto sent_params = device.fake.requests().back().params.value();
    const auto sent =
        bitcoin::parse_psbt(fake_jade::bytes_of(fake_jade::find(sent_params, "psbt")).value())
            .value();
    // The digests are computed again from the result, so the signatures are checked without
    // relying on the job's own verdict.
    const auto tx = bitcoin::unsigned_transaction(*result).value();
    const bitcoin::SighashCache cache(tx);
    std::size_t checked = 0;
    for (std::size_t i = 0; i < psbt.inputs.size(); ++i) {
        // The previous transactions are left out of what is sent, yet the result must carry them
        // as the caller supplied them. A job that returned the device's PSBT unchanged would fail
        // the second check.
        EXPECT_FALSE(sent.inputs[i].non_witness_utxo) << i;
        EXPECT_EQ(result->inputs[i].non_witness_utxo, psbt.inputs[i].non_witness_utxo) << i;
        for (const auto& [key, sig] : result->inputs[i].partial_sigs) {
            const auto message = bitcoin::ecdsa_message(*result, cache, i).value();
            EXPECT_TRUE(secp::verify_ecdsa(sig.signature, message.digest, key.key)) << i;
            ++checked;
        }
        // A taproot key signature sits in its own field and is verified against the x-only key
        // taken from the spent output's script, not against a key listed beside the signature as
        // for ECDSA.
        if (const auto& sig = result->inputs[i].tap_key_sig) {
            const auto program = bitcoin::match_p2tr(result->inputs[i].witness_utxo->script_pubkey);
            const auto digest = bitcoin::taproot_message(*result, cache, i).value();
            EXPECT_TRUE(secp::verify_schnorr(sig->signature, digest.span(),
                                             *secp::XOnlyPublicKey::parse(program->span())));
            ++checked;
        }
    }
    // Without this count, a result with no signatures would skip both checks above and pass.
    EXPECT_EQ(checked, 3u);
}

// The expected parameters are written out by hand for each kind of account, so a change in how a
// descriptor becomes a device request shows up as a mismatch against fixed values.
TEST(JadeSignLink, SendsEachAddressDescriptionAsTheDeviceReadsIt) {
    Device device;
    Driver link(device.fake.device_name());
    const std::string slip77 =
        "slip77(9c8e4f05c7711a98c838be228bcb84924d4570ca53f35fa1c793e58841d47023)";
    const auto purse = [](const std::string& text) {
        return zorv_purse::descriptor::PurseDescriptor::from_str(text).value();
    };
    const auto amp2 = purse("ct(" + slip77 + "," + amp2_text("<0;1>") + ")");
    const auto multisig = sign::Multisig::from_descriptor("amp2_", amp2).value();
    // Device paths are CBOR arrays of unsigned numbers, with hardening already folded into the
    // number.
    const auto path = [](std::vector<std::uint64_t> steps) {
        cbor::Array out;
        for (auto s : steps) out.push_back(cbor::Unsigned{s});
        return cbor::Value(out);
    };
    // This is the hardened bit of a BIP32 step. 84h becomes 84 | 0x80000000 = 2147483732, and a
    // bare h in the paths below stands for 0h.
    constexpr std::uint64_t h = 0x80000000;
    struct Case {
        const char* name;
        // The request is kept unopened, so a description that fails to build is reported under its
        // case name in the loop instead of breaking the construction of the table.
        std::expected<protocol::Request, address::Error> request;
        cbor::Map params;
    };
    // A single key yields a full path: 84h/1h/0h from the key, then branch 0 and index 5. AMP0
    // sends parts instead: the 7h of 3h/7h becomes subaccount 7, and the fixed /1/ becomes branch
    // 1. AMP2 sends the registered name with paths of branch and index alone. The Bitcoin cases
    // show the coin step changing, 1h on testnet and 0h on mainnet.
    const Case cases[] = {
        {"single key",
         address::liquid_request(
             protocol::JadeNetwork::LiquidTestnet,
             purse(fmt::format("ct({},elwpkh({}/<0;1>/*))", slip77, wallet::key("84h/1h/0h"))), 5,
             std::nullopt),
         {{cbor::text("network"), cbor::text("testnet-liquid")},
          {cbor::text("variant"), cbor::text("wpkh(k)")},
          {cbor::text("path"), path({84 | h, 1 | h, h, 0, 5})}}},
        {"AMP0",
         address::liquid_request(
             protocol::JadeNetwork::Liquid,
             purse(fmt::format("ct({},elsh(wsh(multi(2,{}/*,{}/1/*))))", slip77,
                               wallet::bare_key("3h/7h", true), wallet::key("3h/7h"))),
             4, std::nullopt),
         {{cbor::text("network"), cbor::text("liquid")},
          {cbor::text("subaccount"), cbor::Unsigned{7}},
          {cbor::text("branch"), cbor::Unsigned{1}},
          {cbor::text("pointer"), cbor::Unsigned{4}}}},
        {"AMP2",
         address::liquid_request(protocol::JadeNetwork::LiquidRegtest, amp2, 11, multisig),
         {{cbor::text("network"), cbor::text("localtest-liquid")},
          {cbor::text("multisig_name"), cbor::text(multisig.name)},
          {cbor::text("paths"), cbor::Array{path({0, 11}), path({0, 11})}}}},
        {"Bitcoin taproot",
         address::bitcoin_request(protocol::JadeNetwork::BitcoinTestnet, true,
                                  velmarin_wallet::account::BtcAccount::P2tr, 2),
         {{cbor::text("network"), cbor::text("testnet")},
          {cbor::text("variant"), cbor::text("tr(k)")},
          {cbor::text("path"), path({86 | h, 1 | h, h, 0, 2})}}},
        {"Bitcoin P2SH-P2WPKH",
         address::bitcoin_request(protocol::JadeNetwork::Bitcoin, false,
                                  velmarin_wallet::account::BtcAccount::P2shWpkh, 0),
         {{cbor::text("network"), cbor::text("mainnet")},
          {cbor::text("variant"), cbor::text("sh(wpkh(k))")},
          {cbor::text("path"), path({49 | h, h, h, 0, 0})}}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.request) << c.name << ": " << c.request.error().what();
        const auto shown = link.call(*c.request);
        ASSERT_TRUE(shown) << c.name;
        EXPECT_EQ(std::get<protocol::Response::ReceiveAddress>(shown->kind).value,
                  "tlq1fakeaddress");
        // One fake serves the whole table, so its request list grows and the last entry belongs to
        // the current case.
        const auto sent = device.fake.requests().back();
        EXPECT_EQ(sent.method, "get_receive_address");
        // Both sides pass through the same encoder and are compared as hex, which covers the
        // complete parameters, including any unexpected extra field, and keeps a mismatch
        // readable.
        EXPECT_EQ(base::to_hex(cbor::encode(sent.params.value())),
                  base::to_hex(cbor::encode(cbor::Value(c.params))))
            << c.name;
    }
}

// Two tables, one for each job type, make the fake misbehave in one way at a time and compare the
// complete error text, so input numbers and wording are both fixed by the test.
TEST(JadeSignLink, EveryFaultOfTheDeviceGivesItsError) {
    struct Case {
        const char* name;
        std::function<void(Device&)> fault;
        std::string text;
    };
    const auto signature_fault = [](std::size_t input, SignatureFault f) {
        // The input and the fault are captured by value because the returned function runs later,
        // when the parameters of this helper are gone.
        return [=](Device& d) {
            d.fake.with_signer([&](fake_jade::Signer& s) { s.fault(input, f); });
        };
    };
    // The checks come in layers. Input 0 with an empty signature is a missing one, while input 2
    // must not have any. One byte or broken DER fails on encoding and names the input. High S, a
    // wrong key or a wrong sighash byte gets past the encoding check and fails when the signature
    // is verified.
    const Case cases[] = {
        {"refused",
         [](Device& d) { d.fake.on("sign_liquid_tx", fake_jade::Reply{.result = false}); },
         "the device refused the transaction"},
        {"a text for a signature",
         [](Device& d) {
             d.fake.on("get_signature", fake_jade::Reply{.result = cbor::text("H+sig")});
         },
         "unexpected reply of the device: Signature(Message(\"H+sig\"))"},
        {"empty", signature_fault(0, SignatureFault::Empty), "the device did not sign input 0"},
        {"foreign", signature_fault(2, SignatureFault::Foreign),
         "unexpected reply of the device: a signature for input 2, which is not the wallet's"},
        {"one byte", signature_fault(1, SignatureFault::OneByte),
         "invalid signature from the device: input 1: an ECDSA signature that is not strict DER"},
        {"not DER", signature_fault(0, SignatureFault::NotDer),
         "invalid signature from the device: input 0: an ECDSA signature that is not strict DER"},
        {"high S", signature_fault(1, SignatureFault::HighS),
         "invalid signature from the device: added signature is invalid"},
        {"wrong key", signature_fault(0, SignatureFault::WrongKey),
         "invalid signature from the device: added signature is invalid"},
        {"wrong sighash byte", signature_fault(0, SignatureFault::WrongSighash),
         "invalid signature from the device: added signature is invalid"},
    };
    for (const auto& c : cases) {
        // A new device for each case keeps a scripted reply or fault from leaking into the next
        // one.
        Device device;
        c.fault(device);
        Driver link(device.fake.device_name());
        const auto b = send_pset();
        auto made = sign::Job::with(protocol::JadeNetwork::Liquid, b.pset, wallet::fingerprint(),
                                    details_of(b));
        ASSERT_TRUE(made);
        // The faulty answers still have to travel the link normally: sign_over would add a test
        // failure of its own if a call failed.
        EXPECT_EQ(error_of(sign_over(link, made->first, made->second)), c.text) << c.name;
    }

    struct BtcCase {
        const char* name;
        // These faults take the Signer directly, so they can be handed to with_signer as they are.
        std::function<void(fake_jade::Signer&)> fault;
        std::string text;
    };
    // Since the PSBT comes back whole, the job has to notice an input left unsigned and a PSBT
    // that describes a different transaction, as well as a bad signature.
    const BtcCase btc_cases[] = {
        {"an input returned as it was sent", [](auto& s) { s.fault(1, SignatureFault::Repeat); },
         "the device did not sign input 1"},
        {"another transaction", [](auto& s) { s.fault(fake_jade::PsbtFault::OtherTransaction); },
         "unexpected reply of the device: the PSBT of another transaction"},
        {"high S", [](auto& s) { s.fault(0, SignatureFault::HighS); },
         "invalid signature from the device: input 0: the signature does not verify"},
    };
    for (const auto& c : btc_cases) {
        Device device;
        device.fake.with_signer(c.fault);
        Driver link(device.fake.device_name());
        auto made = sign_btc::Job::create(protocol::JadeNetwork::Bitcoin, wallet::btc_payment(3),
                                          wallet::fingerprint());
        ASSERT_TRUE(made);
        auto answer = link.call(made->second);
        // The device's answer must arrive even in the faulty cases; the error has to come from the
        // job's reply() afterwards.
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(error_of(made->first.reply(std::move(*answer))), c.text) << c.name;
    }
}

}  // namespace
}  // namespace velmarin_desktop::serial
