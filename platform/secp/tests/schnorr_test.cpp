/*
 * Runs Schnorr signing, verification and Taproot key tweaking against published and generated
 * vectors, then adds cases built in the test for tampering, key parity and bad tweaks. Vector
 * files are read as CSV or JSON, their hex fields are turned into keys, and each derived result is
 * compared with the recorded one. The Taproot tests go from internal key and optional script root
 * to tweak, then to output key, and check that tweaking a key pair and tweaking only its public
 * key end at the same place.
 */
#include "platform/secp/src/schnorr.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/secp/src/keys.h"
#include "platform/secp/src/taproot.h"
#include "platform/secp/tests/fixtures.h"

namespace {

using secp_test::hex;

std::vector<std::string> split_csv_line(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(field);
    // getline yields nothing after a final comma, so \"a,b,\" would give two fields; this adds the
    // empty third. Quotes get no special treatment, so a comma inside a quoted field splits it.
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    return fields;
}

// BIP-340's own table: signing reproduces each signature from key, message and auxiliary data,
// and verification agrees with every expected result, invalid keys included.
TEST(Schnorr, PassesTheBip340Vectors) {
    std::stringstream csv(secp_test::read_vector_file("bips/bip-0340/test-vectors.csv"));
    std::string line;
    std::getline(csv, line);  // header
    int rows = 0;
    while (std::getline(csv, line)) {
        // With CRLF line ends, getline leaves the carriage return on the line, where it would
        // stick to the last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // Fields used by position: 0 is the row's label, 1 the secret key, 2 the public key, 3 the
        // auxiliary data, 4 the message, 5 the signature and 6 the expected result.
        auto f = split_csv_line(line);
        ASSERT_GE(f.size(), 7u) << line;
        SCOPED_TRACE("vector " + f[0]);
        base::Bytes message = hex(f[4]);
        auto signature = base::ByteArray<64>::from_span<secp::SchnorrSignature>(hex(f[5]));
        ASSERT_TRUE(signature);
        bool expected = f[6] == "TRUE";

        // Rows without a secret key test verification only, so the signing checks are skipped for
        // them.
        if (!f[1].empty()) {
            auto secret = secp::SecretKey::parse(hex(f[1]));
            ASSERT_TRUE(secret);
            secp::Keypair pair(*secret);
            EXPECT_EQ(base::to_hex(pair.x_only_public_key().serialize().span()),
                      base::to_hex(hex(f[2])));
            auto aux = secp_test::hex_fixed<base::ByteArray<32>>(f[3]);
            EXPECT_EQ(secp::sign_schnorr(pair, message, aux), *signature);
        }
        // A public key that does not parse counts as a failed verification, not as a broken test,
        // which is what rows with invalid keys expect. The && also keeps the empty key from being
        // dereferenced.
        auto key = secp::XOnlyPublicKey::parse(hex(f[2]));
        bool verified = key && secp::verify_schnorr(*signature, message, *key).has_value();
        EXPECT_EQ(verified, expected) << f[7];
        ++rows;
    }
    // Without a lower bound, a file holding only its header would pass.
    EXPECT_GE(rows, 15);
}

TEST(Schnorr, ReportsAFailedVerificationInTheLibrarysWords) {
    // Sixty-three zeros and a 7 make the 64 hex digits of a 32-byte key whose value is 7.
    secp::Keypair pair(*secp::SecretKey::parse(hex(std::string(63, '0') + "7")));
    base::ByteArray<32> aux;
    base::Bytes message = base::to_bytes("the message");
    auto signature = secp::sign_schnorr(pair, message, aux);
    // The untouched message must verify first, so that the failure after flipping one bit can only
    // come from that bit.
    EXPECT_TRUE(secp::verify_schnorr(signature, message, pair.x_only_public_key()));
    message.back() ^= 1;
    auto result = secp::verify_schnorr(signature, message, pair.x_only_public_key());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().what(), "signature failed verification");
}

std::optional<base::ByteArray<32>> optional_root(const nlohmann::json& value) {
    // Null means the output has no script tree. That differs from having some 32-byte root, since
    // BIP-341 then hashes the internal key alone into the tweak.
    if (value.is_null()) return std::nullopt;
    return secp_test::hex_fixed<base::ByteArray<32>>(value.get<std::string>());
}

TEST(Taproot, DerivesTheBip341OutputKeys) {
    auto file = secp_test::read_json_vector("bips/bip-0341/wallet-test-vectors.json");
    for (const auto& c : file["scriptPubKey"]) {
        auto internal =
            secp::XOnlyPublicKey::parse(hex(c["given"]["internalPubkey"].get<std::string>()));
        ASSERT_TRUE(internal);
        auto root = optional_root(c["intermediary"]["merkleRoot"]);
        // The tweak is checked before the output key, which tells a wrong hash apart from wrong
        // point arithmetic.
        auto tweak = secp::taproot_tweak(secp::kBitcoinTapTweakTag, *internal, root);
        EXPECT_EQ(base::to_hex(tweak.span()), c["intermediary"]["tweak"]);
        auto output = secp::taproot_output_key(secp::kBitcoinTapTweakTag, *internal, root);
        ASSERT_TRUE(output);
        EXPECT_EQ(base::to_hex(output->key.serialize().span()), c["intermediary"]["tweakedPubkey"]);
    }
}

TEST(Taproot, TweaksTheBip341KeyPathSigningKeys) {
    auto file = secp_test::read_json_vector("bips/bip-0341/wallet-test-vectors.json");
    for (const auto& spend : file["keyPathSpending"]) {
        for (const auto& input : spend["inputSpending"]) {
            auto secret =
                secp::SecretKey::parse(hex(input["given"]["internalPrivkey"].get<std::string>()));
            ASSERT_TRUE(secret);
            secp::Keypair pair(*secret);
            // The same script root must go into the private tweak here and the public one below; a
            // different root would lead to another output key.
            auto tweaked = secp::taproot_tweak_keypair(secp::kBitcoinTapTweakTag, pair,
                                                       optional_root(input["given"]["merkleRoot"]));
            ASSERT_TRUE(tweaked);
            EXPECT_EQ(base::to_hex(tweaked->secret_key().expose().span()),
                      input["intermediary"]["tweakedPrivkey"]);

            // Its signature verifies under the output key and not under the internal key.
            auto digest = secp_test::hex_fixed<base::ByteArray<32>>(
                input["intermediary"]["sigHash"].get<std::string>());
            auto signature = secp::sign_schnorr(*tweaked, digest, base::ByteArray<32>{});
            // The output key is derived from public data only, so a signature that verifies under
            // it shows that both ways of tweaking agree.
            auto output =
                secp::taproot_output_key(secp::kBitcoinTapTweakTag, pair.x_only_public_key(),
                                         optional_root(input["given"]["merkleRoot"]));
            ASSERT_TRUE(output);
            EXPECT_TRUE(secp::verify_schnorr(signature, digest, output->key));
            EXPECT_FALSE(secp::verify_schnorr(signature, digest, pair.x_only_public_key()));
        }
    }
}

// Liquid's key-path outputs tweak under their own tag.
TEST(Taproot, DerivesLiquidOutputKeysUnderItsOwnTag) {
    auto file = secp_test::read_json_vector("liquid-generated/addresses.json");
    int checked = 0;
    for (const auto& c : file["cases"]) {
        // The file also lists other kinds of address, which have no tweak to compare.
        if (c["kind"] != "p2tr") continue;
        auto internal =
            secp::XOnlyPublicKey::parse(hex(c["internal_key_xonly"].get<std::string>()));
        ASSERT_TRUE(internal);
        EXPECT_EQ(
            base::to_hex(
                secp::taproot_tweak(secp::kElementsTapTweakTag, *internal, std::nullopt).span()),
            c["tweak"]);
        auto output = secp::taproot_output_key(secp::kElementsTapTweakTag, *internal, std::nullopt);
        ASSERT_TRUE(output);
        EXPECT_EQ(base::to_hex(output->key.serialize().span()), c["output_key_xonly"]);
        ++checked;
    }
    // Makes sure the filter on the kind let at least one case through.
    EXPECT_GT(checked, 0);
}

TEST(Taproot, NegatesAnOddKeyBeforeTweaking) {
    // Find keys of both parities; the tweaked pair must match the tweaked x-only key either way.
    bool seen[2] = {false, false};
    // Tries the hashes of \"1\", \"2\" and so on as secret keys until both parities have come up.
    // The checks run for each key tried, including repeats of a parity.
    for (int i = 1; !(seen[0] && seen[1]); ++i) {
        auto secret =
            secp::SecretKey::parse(secp_test::sha256(base::to_bytes(std::to_string(i))).span());
        ASSERT_TRUE(secret);
        secp::Keypair pair(*secret);
        // The comparison serves as an index: 0 for even, 1 for odd.
        seen[pair.parity() == secp::Parity::Odd] = true;
        auto tweak = secp_test::hex_fixed<secp::Scalar>(
            "0000000000000000000000000000000000000000000000000000000000000005");
        // An x-only key stands for the point with even y. For a secret d whose point is odd, that
        // is the point of n - d, n being the curve order, so the tweaked secret must be n - d + 5.
        // Adding 5 to d directly would give a pair that does not match the tweaked x-only key.
        auto tweaked_pair = secp::keypair_tweak_add(pair, tweak);
        auto tweaked_key = secp::xonly_tweak_add(pair.x_only_public_key(), tweak);
        ASSERT_TRUE(tweaked_pair && tweaked_key);
        EXPECT_EQ(tweaked_pair->x_only_public_key(), tweaked_key->key);
        // Equal x-coordinates alone would not notice a result with the wrong sign, so the parity
        // is compared too.
        EXPECT_EQ(tweaked_pair->parity(), tweaked_key->parity);
    }
}

TEST(Taproot, RefusesATweakOutOfRange) {
    secp::Keypair pair(*secp::SecretKey::parse(hex(std::string(63, '0') + "1")));
    secp::Scalar too_big;
    // All 0xff bytes exceed the curve order. The private and the public route must refuse such a
    // tweak with the same error.
    too_big.bytes.fill(0xff);
    EXPECT_EQ(secp::keypair_tweak_add(pair, too_big).error().what(), "bad tweak");
    EXPECT_EQ(secp::xonly_tweak_add(pair.x_only_public_key(), too_big).error().what(), "bad tweak");
}

}  // namespace
