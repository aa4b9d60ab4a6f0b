// Co-signing AMP0 spends: the placeholder finalisation, the delayed-signature request and the
// check of the service's answer against the fake service's signatures and its faults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/script.h"
#include "platform/codec/src/json/codec.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/sighash.h"
#include "platform/secp/src/ecdsa.h"
#include "testing/fakes/fake_amp0/src/spend.h"
#include "velmarin_wallet/src/amp0/cosign.h"
#include "velmarin_wallet/src/amp0/placeholder.h"

namespace {

namespace amp0 = velmarin_wallet::amp0;
namespace cosign = velmarin_wallet::amp0::cosign;
using fake_amp0::CosignFault;
using velmarin_wallet::network::Network;

constexpr std::string_view kUrl = "http://127.0.0.1:1/delayed_signature";
const std::vector<std::string> kNonces = {std::string(64, 'a'), ""};

// Names the AMP0 inputs by the output they spend, as finalize_with_placeholder takes them, rather
// than by position. Both optionals are dereferenced, so each of these inputs must carry its txid
// and output index.
std::set<elements::OutPoint> outpoints(const fake_amp0::Spend& spend) {
    std::set<elements::OutPoint> out;
    for (auto i : spend.amp0_indexes) {
        out.insert({*spend.pset.inputs[i].previous_txid, *spend.pset.inputs[i].output_index});
    }
    return out;
}

// Folds success into the string "ok", so a table can hold accepted and refused cases in one column
// and one comparison covers both.
std::string error_of(const auto& result) {
    return result ? std::string("ok") : result.error().what();
}

// The 71 bytes are 70 of DER plus one sighash byte: 30 44 opens a sequence of 68 bytes, then come
// 02 20 and 32 bytes of r, then 02 20 at offset 36 and 32 bytes of s, ending at 69. A leading 0x7f
// leaves the top bit clear, so r needs no padding byte, and the final 0x01 is SIGHASH_ALL.
TEST(Amp0Placeholder, TheSignatureHasTheShapeAndSizeOfARealOne) {
    const auto sig = amp0::placeholder_signature();
    ASSERT_EQ(sig.size(), 71u);
    EXPECT_EQ(base::to_hex(base::ByteSpan(sig).first(4)), "30440220");
    EXPECT_EQ(sig[36], 0x02);
    EXPECT_EQ(sig[37], 0x20);
    EXPECT_EQ(sig[4], 0x7f);
    EXPECT_EQ(sig[69], 0x7f);
    EXPECT_EQ(sig[70], 0x01);
}

TEST(Amp0Placeholder, FinalisesOnlyTheGivenInputsAndDropsTheirSigningFields) {
    auto spend = fake_amp0::make_spend(1, true);
    auto& input = spend.pset.inputs[1];
    // These are copies, because `input` refers into the PSET and finalisation clears the fields
    // the expected scripts are built from.
    const auto witness_script = *input.witness_script;
    const auto redeem = *input.redeem_script;
    const auto user_sig = input.partial_sigs.begin()->second.serialize();
    // Filled in so that the checks below for an absent sighash type and an empty derivation map
    // show them being removed, not merely never set.
    input.sighash_type = 1;
    input.bip32_derivation[input.partial_sigs.begin()->first] = {};

    auto unchanged = spend.pset;
    // An empty set selects nothing, and that counts as success. `unchanged` also serves below as
    // the reference for the foreign input.
    ASSERT_TRUE(amp0::finalize_with_placeholder(unchanged, {}).has_value());
    EXPECT_EQ(unchanged, spend.pset);

    ASSERT_TRUE(amp0::finalize_with_placeholder(spend.pset, outpoints(spend)).has_value());
    const auto& done = spend.pset.inputs[1];
    elements::Script script_sig;
    script_sig.push_data(redeem.span());
    EXPECT_EQ(done.final_script_sig, script_sig);
    ASSERT_TRUE(done.final_script_witness.has_value());
    // Order matters: the service's signature sits at index 1, the user's at 2, and the witness
    // script comes last, where P2WSH looks for it. The cosign tests read the stack by these
    // positions.
    EXPECT_EQ(
        *done.final_script_witness,
        (elements::Witness{{}, amp0::placeholder_signature(), user_sig, witness_script.bytes}));
    EXPECT_TRUE(done.partial_sigs.empty());
    EXPECT_FALSE(done.sighash_type || done.redeem_script || done.witness_script);
    EXPECT_TRUE(done.bip32_derivation.empty());
    EXPECT_EQ(spend.pset.inputs[0], unchanged.inputs[0]);
    EXPECT_TRUE(elements::extract_transaction(spend.pset).has_value());

    // A second pass finds the input without its witness script.
    EXPECT_EQ(error_of(amp0::finalize_with_placeholder(spend.pset, outpoints(spend))),
              "transaction error: input 1: missing witness script");
    // And the placeholder-finalised PSET has nothing left to co-sign: the send path gives
    // cosign::request the user-signed PSET, never this one.
    EXPECT_EQ(error_of(cosign::request_to(std::string(kUrl), spend.pset, kNonces)),
              "transaction error: no AMP0 inputs to cosign");
}

TEST(Amp0Placeholder, RefusesAnInputThatCannotBeFinished) {
    struct Case {
        const char* what;
        void (*spoil)(elements::PsetInput&);
        std::string error;
    };
    const Case cases[] = {
        {"no witness script", [](elements::PsetInput& i) { i.witness_script.reset(); },
         "transaction error: input 0: missing witness script"},
        {"no redeem script", [](elements::PsetInput& i) { i.redeem_script.reset(); },
         "transaction error: input 0: missing redeem script"},
        {"not signed", [](elements::PsetInput& i) { i.partial_sigs.clear(); },
         "transaction error: input 0: not signed"},
        {"two signatures",
         [](elements::PsetInput& i) {
             auto sig = i.partial_sigs.begin()->second;
             base::ByteArray<32> one;
             one[31] = 1;
             // The same signature under a second key is enough: the refusal expected here is about
             // the number of entries, not about whether each one verifies.
             i.partial_sigs.insert_or_assign(
                 bitcoin::PublicKey{secp::SecretKey::parse(one.span())->public_key(), true}, sig);
         },
         "transaction error: input 0: too many signatures"},
    };
    for (const auto& c : cases) {
        auto spend = fake_amp0::make_spend(1, false);
        c.spoil(spend.pset.inputs[0]);
        EXPECT_EQ(error_of(amp0::placeholder_scripts(0, spend.pset.inputs[0])), c.error) << c.what;
        // finalize_with_placeholder alters the PSET it is given, so it gets a copy and request_to
        // below still sees the spoiled original. All three entry points must give the same message
        // for the same defect.
        auto pset = spend.pset;
        EXPECT_EQ(error_of(amp0::finalize_with_placeholder(pset, outpoints(spend))), c.error)
            << c.what;
        EXPECT_EQ(error_of(cosign::request_to(std::string(kUrl), spend.pset, kNonces)), c.error)
            << c.what;
    }
}

TEST(Amp0Cosign, TheRequestNamesEveryInputAndLeavesThePsetAlone) {
    const auto spend = fake_amp0::make_spend(1, true);
    const auto before = spend.pset;
    const auto request = cosign::request_to(std::string(kUrl), spend.pset, kNonces);
    ASSERT_TRUE(request.has_value()) << request.error().what();
    // The caller's PSET must keep its partial signatures and scripts, since a finalised one is
    // refused with "no AMP0 inputs to cosign".
    EXPECT_EQ(spend.pset, before);
    EXPECT_EQ(request->url, kUrl);
    const auto body = *codec::json::read<cosign::Body>(request->body.text);
    // Reading the body back loses the field order, so the raw text is checked for `tx` coming
    // first.
    EXPECT_TRUE(request->body.text.starts_with(R"({"tx":")"));
    // The transaction posted and the one kept in request->tx must be the same, because the answer
    // is later compared with the kept one.
    EXPECT_EQ(body.tx, base::to_hex(elements::serialize(request->tx)));
    EXPECT_EQ(body.blinding_nonces, kNonces);
    // One entry per PSET input, so positions line up with the transaction; the foreign input holds
    // its place with an empty string.
    ASSERT_EQ(body.scripts.size(), 2u);
    EXPECT_EQ(body.scripts[0], "");
    EXPECT_EQ(body.scripts[1], base::to_hex(spend.pset.inputs[1].witness_script->span()));
    // `inputs` lists the AMP0 inputs alone, so its position 0 stands for PSET input 1 and the
    // index must be carried along.
    ASSERT_EQ(request->inputs.size(), 1u);
    EXPECT_EQ(request->inputs[0].index, 1u);
    EXPECT_EQ(request->inputs[0].service_key, spend.service_keys[0]);
    // The segwit v0 digest commits to the value spent, which the transaction itself does not
    // contain, so the request has to bring it along for checking the signatures.
    EXPECT_EQ(request->inputs[0].value, spend.pset.inputs[1].witness_utxo->value);
    // The transaction carries the placeholder where the service signs, the foreign input as
    // finalised.
    const auto& stack = request->tx.inputs[1].witness.script_witness;
    ASSERT_EQ(stack.size(), 4u);
    EXPECT_EQ(stack[1], amp0::placeholder_signature());
    EXPECT_EQ(request->tx.inputs[0].witness.script_witness,
              *spend.pset.inputs[0].final_script_witness);
}

TEST(Amp0Cosign, RefusesAPsetItCannotBuildARequestFor) {
    {
        auto spend = fake_amp0::make_spend(1, false);
        spend.pset.inputs[0].witness_utxo.reset();
        // The spent output also lives in the witness UTXO only: without it, nothing to sign.
        EXPECT_EQ(error_of(cosign::request_to(std::string(kUrl), spend.pset, kNonces)),
                  "transaction error: input 0: missing the spent output");
    }
    {
        auto spend = fake_amp0::make_spend(1, false);
        // OP_1 OP_DROP and a push of 33 bytes that are no point: no key in the script.
        elements::Script script;
        // The push has the length of a compressed key, but 0x05 is not one of its prefixes, 0x02
        // or 0x03. Length alone must therefore not make a key.
        script.push_opcode(0x51).push_opcode(0x75).push_data(base::Bytes(33, 0x05));
        spend.pset.inputs[0].witness_script = script;
        EXPECT_EQ(error_of(cosign::request_to(std::string(kUrl), spend.pset, kNonces)),
                  "transaction error: input 0: unexpected witness script");
    }
    {
        // A key pushed with OP_PUSHDATA1, which is not the minimal push, still counts.
        auto spend = fake_amp0::make_spend(1, false);
        const auto& key = spend.service_keys[0].serialize();
        base::Bytes raw(36, 0);
        raw[0] = 0x4c;  // OP_PUSHDATA1
        raw[1] = 33;
        std::copy(key.begin(), key.end(), raw.begin() + 2);
        raw[35] = 0xac;  // OP_CHECKSIG
        const elements::Script script(std::move(raw));
        spend.pset.inputs[0].witness_script = script;
        const auto request = cosign::request_to(std::string(kUrl), spend.pset, kNonces);
        ASSERT_TRUE(request.has_value()) << request.error().what();
        EXPECT_EQ(request->inputs[0].service_key, spend.service_keys[0]);
    }
}

TEST(Amp0Cosign, ChoosesTheNetworksEndpoint) {
    const auto spend = fake_amp0::make_spend(1, false);
    // A build without the operator's endpoints posts nothing.
    for (const auto network : {Network::Mainnet, Network::Testnet}) {
        EXPECT_EQ(error_of(cosign::request(network, spend.pset, kNonces)),
                  "protocol error: no AMP0 cosigning endpoint configured");
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in a child process, so process-wide effects of the Regtest call do not reach the other
    // tests. The child reports through its exit code: 0 for exactly the expected error, 1 for
    // another.
    EXPECT_EXIT(
        {
            std::exit(
                cosign::request(Network::Regtest, spend.pset, kNonces).error() ==
                        amp0::Error{amp0::error::Protocol{"no AMP0 cosigning endpoint on regtest"}}
                    ? 0
                    : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The service's signature and the user's both verify over the input's digest, each under its
// own key.
TEST(Amp0Cosign, AcceptsTheServicesSignatures) {
    // With the foreign input first, a position among the AMP0 inputs differs from the PSET index,
    // so mixing up k and i would show.
    for (const bool foreign_first : {false, true}) {
        const auto spend = fake_amp0::make_spend(2, foreign_first);
        const auto request = *cosign::request_to(std::string(kUrl), spend.pset, kNonces);
        const auto answer = spend.cosigner.answer(request.body.text);
        const auto tx = request.response(codec::json::RawValue{answer});
        ASSERT_TRUE(tx.has_value()) << tx.error().what();
        // Digests are taken from the returned transaction. The segwit v0 digest leaves out the
        // witnesses, so swapping the placeholder for a real signature does not change what the
        // user signed.
        const elements::SighashCache digests(*tx);
        for (std::size_t k = 0; k < spend.amp0_indexes.size(); ++k) {
            const std::size_t i = spend.amp0_indexes[k];
            const auto& stack = tx->inputs[i].witness.script_witness;
            ASSERT_EQ(stack.size(), 4u);
            const auto digest = *digests.segwit_v0(i, *spend.pset.inputs[i].witness_script,
                                                   spend.pset.inputs[i].witness_utxo->value,
                                                   elements::sighash::kAll);
            const auto check = [&](const base::Bytes& sig, const secp::PublicKey& key) {
                // The last byte is the sighash type, not part of the DER encoding, so it is cut
                // off before parsing.
                auto parsed =
                    secp::EcdsaSignature::parse_der(base::ByteSpan(sig).first(sig.size() - 1));
                return parsed && secp::verify_ecdsa(*parsed, digest, key).has_value();
            };
            EXPECT_TRUE(check(stack[1], spend.service_keys[k])) << i;
            EXPECT_TRUE(check(stack[2], spend.user_keys[k])) << i;
            EXPECT_NE(stack[1], amp0::placeholder_signature());
        }
    }
}

TEST(Amp0Cosign, RefusesEveryFaultOfTheService) {
    struct Case {
        CosignFault fault;
        std::string error;
    };
    // Two checks are at work. An output changed after signing breaks the signature and is reported
    // as such, while one changed before signing carries a good signature and is caught only by
    // comparing with the transaction sent. The messages say "input 1" because the foreign input is
    // at 0. Where a text stops short, as at "column ", the prefix comparison below leaves the tail
    // open.
    const Case cases[] = {
        {CosignFault::ParentNotSeen,
         "backend error: bad-txns-inputs-missingorspent: No such mempool or blockchain "
         "transaction. Use gettransaction for wallet transactions."},
        {CosignFault::RefuseWithError, "backend error: declined by policy"},
        {CosignFault::RefuseBare, "backend error: "},
        {CosignFault::NullTx, "protocol error: no transaction in the answer"},
        {CosignFault::NoTx, "protocol error: no transaction in the answer"},
        {CosignFault::HighS, "protocol error: input 1: invalid backend signature"},
        {CosignFault::SighashByte, "protocol error: input 1: invalid backend signature"},
        {CosignFault::ChangeOutputAfterSigning,
         "protocol error: input 1: invalid backend signature"},
        {CosignFault::ChangeOutputThenSign,
         "protocol error: the cosigned transaction does not match"},
        {CosignFault::ChangeSequenceThenSign,
         "protocol error: the cosigned transaction does not match"},
        {CosignFault::ChangeOtherWitness,
         "protocol error: the cosigned transaction does not match"},
        {CosignFault::DropInput, "protocol error: the cosigned transaction does not match"},
        {CosignFault::DuplicateKey,
         "protocol error: unexpected answer: duplicate field `result` at line 1 column "},
        {CosignFault::ArrayForm, "ok"},
    };
    auto spend = fake_amp0::make_spend(1, true);
    const auto request = *cosign::request_to(std::string(kUrl), spend.pset, kNonces);
    const auto kept = request.tx;
    for (const auto& c : cases) {
        spend.cosigner.fault = c.fault;
        const auto answer = spend.cosigner.answer(request.body.text);
        const std::string got = error_of(request.response(codec::json::RawValue{answer}));
        EXPECT_TRUE(got.starts_with(c.error)) << got << "\n for " << answer;
        EXPECT_EQ(request.tx, kept);
    }
    // Feeds parent_not_seen an error that came through response, not a hand-made one. The fault is
    // set again because the loop left the last row's fault in place.
    EXPECT_TRUE(cosign::parent_not_seen(request
                                            .response(codec::json::RawValue{[&] {
                                                spend.cosigner.fault = CosignFault::ParentNotSeen;
                                                return spend.cosigner.answer(request.body.text);
                                            }()})
                                            .error()));
}

TEST(Amp0Cosign, RefusesAnswersThatAreNotTransactions) {
    const auto spend = fake_amp0::make_spend(1, false);
    const auto request = *cosign::request_to(std::string(kUrl), spend.pset, kNonces);
    struct Case {
        std::string answer;
        std::string error;
    };
    // The rows fail at successive stages: the JSON shape, then the hex ("abc" has an odd length,
    // "zz" no hex digits), then decoding, where "0200" is just two bytes.
    const Case cases[] = {
        {R"("signed")",
         "protocol error: unexpected answer: invalid type: string \"signed\", expected struct "
         "Answer"},
        {"7",
         "protocol error: unexpected answer: invalid type: integer `7`, expected struct Answer"},
        {R"({"tx":"00"})", "protocol error: unexpected answer: missing field `result`"},
        {R"({"result":true,"tx":"abc"})", "protocol error: invalid tx hex"},
        {R"({"result":true,"tx":"zz"})", "protocol error: invalid tx hex"},
        {R"({"result":true,"tx":"0200"})", "protocol error: invalid tx: "},
    };
    for (const auto& c : cases) {
        const std::string got = error_of(request.response(codec::json::RawValue{c.answer}));
        EXPECT_TRUE(got.starts_with(c.error)) << got;
    }
    // The service's own transaction, unsigned: the placeholder is no valid signature.
    const std::string echo =
        R"({"result":true,"tx":")" + base::to_hex(elements::serialize(request.tx)) + R"("})";
    // The echo equals the transaction sent, so a comparison alone would accept it; the signature
    // check is what refuses it.
    EXPECT_EQ(error_of(request.response(codec::json::RawValue{echo})),
              "protocol error: input 0: invalid backend signature");
}

TEST(Amp0Cosign, ParentNotSeenIsABackendRefusalThatContainsTheText) {
    const std::string text = "No such mempool or blockchain transaction";
    struct Case {
        amp0::Error error;
        bool expected;
    };
    // The text may sit anywhere in the message but must match in full and in case, and it counts
    // only in a Backend error: the same words in a Protocol error give false.
    const Case cases[] = {
        {amp0::error::Backend{text}, true},
        {amp0::error::Backend{"bad-txns: " + text + ". Use gettransaction"}, true},
        {amp0::error::Protocol{text}, false},
        {amp0::error::Backend{"no such mempool or blockchain transaction"}, false},
        {amp0::error::Backend{"No such mempool"}, false},
        {amp0::error::Timeout{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cosign::parent_not_seen(c.error), c.expected) << c.error.what();
}

}  // namespace
