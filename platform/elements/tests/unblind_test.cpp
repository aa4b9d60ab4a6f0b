/*
 * Checks that a confidential output opens to its asset, value and blinders with the right key, and
 * that other outputs are refused with a precise message. The vector file marks each case as
 * negative or not; the first two tests split the cases on that mark, so each case is used by one
 * of them. The last test takes the file's first case and spoils one field at a time. Where a
 * result could have more than one cause, the tests repeat a step of the unblinding through the
 * lower-level functions to show which one it was.
 */
#include "platform/elements/src/unblind.h"

#include <gtest/gtest.h>

#include "platform/secp/src/commitment.h"
#include "platform/secp/src/generator.h"
#include "platform/secp/src/range_proof.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using elements::Error;
using elements::TxOut;
using vector_loader::fixed;
using vector_loader::hex;

// One output of a generated transaction with the blinding key the vector pairs with it.
struct Output {
    TxOut out;
    secp::SecretKey key;
};

Output target_of(const nlohmann::json& c) {
    auto tx = elements::parse_transaction(hex(c["tx_hex"]));
    EXPECT_TRUE(tx);
    auto key = secp::SecretKey::parse(hex(c["blinding_private_key"]));
    EXPECT_TRUE(key);
    // at() throws for an output number outside the transaction, so a bad vector fails the test
    // instead of reading past the outputs.
    return {tx->outputs.at(c["vout"].get<std::size_t>()), std::move(*key)};
}

TEST(Unblind, GeneratedOutputsOpenToTheirSecrets) {
    const auto vectors = vector_loader::load("liquid-generated/unblind.json");
    int opened = 0;
    for (const auto& c : vectors["cases"]) {
        if (c["negative"].get<bool>()) continue;
        SCOPED_TRACE(c["id"].get<std::string>());
        const Output target = target_of(c);
        EXPECT_EQ(target.out.script_pubkey.bytes, hex(c["script_pubkey"]));

        // The nonce is derived from the public key in the output and the blinding key. Checking it
        // before unblind separates a wrong key agreement from a fault in opening the proof.
        const auto nonce = elements::range_proof_nonce(
            *secp::PublicKey::parse(target.out.nonce.commitment()->span()), target.key);
        EXPECT_EQ(nonce.expose(), fixed<base::ByteArray<32>>(c["shared_nonce"]));

        auto secrets = elements::unblind(target.out, target.key);
        ASSERT_TRUE(secrets) << secrets.error().what();
        const auto& expected = c["expected"];
        EXPECT_EQ(secrets->asset.to_string(), expected["asset_id_display"].get<std::string>());
        // The vector holds the value as a decimal string, which std::stoull reads over the full
        // 64-bit range.
        EXPECT_EQ(secrets->value, std::stoull(expected["value"].get<std::string>()));
        EXPECT_EQ(secrets->asset_blinder, fixed<secp::Scalar>(expected["asset_blinder_raw"]));
        EXPECT_EQ(secrets->value_blinder, fixed<secp::Scalar>(expected["value_blinder_raw"]));
        ++opened;
    }
    // Guards against a loop that skipped its cases: a file with missing or wrongly marked vectors
    // would otherwise pass.
    EXPECT_EQ(opened, 40);
}

TEST(Unblind, RefusesWrongKeysAndProofsThatLieAboutTheAsset) {
    const auto vectors = vector_loader::load("liquid-generated/unblind.json");
    int refused = 0;
    for (const auto& c : vectors["cases"]) {
        if (!c["negative"].get<bool>()) continue;
        SCOPED_TRACE(c["id"].get<std::string>());
        const Output target = target_of(c);
        auto secrets = elements::unblind(target.out, target.key);
        ASSERT_FALSE(secrets);
        EXPECT_EQ(secrets.error().kind, Error::Kind::Unblind);
        const std::string kind = c["expected_error"];
        if (kind == "wrong_blinding_key") {
            EXPECT_EQ(secrets.error().what(),
                      "the range proof does not open with this blinding key");
        } else {
            // An error kind not known here stops the test, so a new sort of vector is not judged
            // by the wrong message.
            ASSERT_EQ(kind, "asset_commitment_mismatch");
            EXPECT_EQ(secrets.error().what(),
                      "the recovered asset does not match the asset commitment");
            // The proof itself does open: only the commitment check catches the lie.
            const auto nonce = elements::range_proof_nonce(
                *secp::PublicKey::parse(target.out.nonce.commitment()->span()), target.key);
            // The script goes in as well because the proof is bound to it; a different script
            // would make the rewind fail for another reason.
            auto rewound = secp::rewind_range_proof(
                *secp::RangeProof::parse(target.out.witness.range_proof),
                *secp::ValueCommitment::parse(target.out.value.commitment()->span()),
                *secp::Generator::parse(target.out.asset.commitment()->span()),
                target.out.script_pubkey.span(), nonce.expose());
            ASSERT_TRUE(rewound);
            // The first 32 bytes of the recovered message are the asset id in internal byte order;
            // the display form is the reverse. It names the asset the proof claims, which the
            // output's commitment does not bear out.
            EXPECT_EQ(base::to_hex_reversed(base::ByteSpan(rewound->message).first(32)),
                      c["rewind_message_asset_id_display"].get<std::string>());
        }
        ++refused;
    }
    // The same guard as the count of opened outputs, for the negative cases.
    EXPECT_EQ(refused, 8);
}

// Outputs that are not wholly confidential, or whose fields are not points, fail cleanly.
TEST(Unblind, RefusesOutputsItCannotOpen) {
    const auto vectors = vector_loader::load("liquid-generated/unblind.json");
    const Output target = target_of(vectors["cases"][0]);
    // Works on a copy, so each row differs from an output that opens only by its own change.
    auto changed = [&](auto change) {
        TxOut out = target.out;
        change(out);
        return out;
    };
    struct Case {
        const char* name;
        TxOut out;
        std::string text;
    };
    // The first three rows share a message because the three fields are required to be
    // confidential together. The last row flips one bit of the script: the output is still well
    // formed and the key is right, but the proof no longer opens.
    const Case cases[] = {
        {"explicit value", changed([](TxOut& o) { o.value = std::uint64_t{5}; }),
         "the output's asset, value and nonce are not all confidential"},
        {"null nonce", changed([](TxOut& o) { o.nonce = {}; }),
         "the output's asset, value and nonce are not all confidential"},
        {"explicit asset", changed([](TxOut& o) { o.asset = elements::AssetId{}; }),
         "the output's asset, value and nonce are not all confidential"},
        {"nonce off the curve", changed([](TxOut& o) {
             // With x = 0 the curve equation y² = x³ + 7 asks for a square root of 7, which the
             // field does not have. The prefix 0x02 is a proper one for a compressed key, so the
             // point itself is what fails.
             elements::NonceCommitment bad;
             bad[0] = 0x02;  // no point of the curve has x = 0
             o.nonce = bad;
         }),
         "the output's nonce is not a public key"},
        {"asset not a generator", changed([](TxOut& o) {
             // The prefix 0x0a is valid for an asset commitment, so the output still counts as
             // confidential and the refusal comes from decoding the generator.
             elements::AssetCommitment bad;
             bad[0] = 0x0a;
             o.asset = bad;
         }),
         "the output's asset commitment is not a generator"},
        {"no range proof", changed([](TxOut& o) { o.witness.range_proof.clear(); }),
         "the output has no well-formed range proof"},
        {"other script", changed([](TxOut& o) { o.script_pubkey.bytes.back() ^= 1; }),
         "the range proof does not open with this blinding key"},
    };
    for (const auto& c : cases) {
        auto secrets = elements::unblind(c.out, target.key);
        ASSERT_FALSE(secrets) << c.name;
        EXPECT_EQ(secrets.error().kind, Error::Kind::Unblind) << c.name;
        EXPECT_EQ(secrets.error().what(), c.text) << c.name;
    }
}

}  // namespace
