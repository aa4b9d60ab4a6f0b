/*
 * Checks ECDSA signing, verification, encoding and key recovery against published vectors, direct
 * calls into libsecp256k1 and the properties a signature must have. Keys and digests are SHA-256
 * hashes of short numbered labels, so a failure repeats on the next run and the printed index
 * identifies its inputs. sign_ecdsa retries until r is low, while sign_ecdsa_rfc6979 and
 * sign_recoverable keep the first nonce; several tests rest on that difference and expect equal
 * signatures only where the first r is already low.
 */
#include "platform/secp/src/ecdsa.h"

#include <gtest/gtest.h>
#include <secp256k1.h>

#include "platform/secp/src/ecdsa_rfc6979.h"
#include "platform/secp/src/keys.h"
#include "platform/secp/src/recovery.h"
#include "platform/secp/tests/fixtures.h"

namespace {

using secp_test::hex;
using secp_test::sha256;

// The parse result is dereferenced unchecked: a SHA-256 output is zero or at or above the group
// order with a chance of only about 2^-128.
secp::SecretKey key_from_index(std::uint32_t i) {
    base::ByteArray<32> bytes = sha256(base::to_bytes("key " + std::to_string(i)));
    return *secp::SecretKey::parse(bytes.span());
}

// The label differs from the one for keys, so digest i is never the same bytes as key i.
base::ByteArray<32> digest_from_index(std::uint32_t i) {
    return sha256(base::to_bytes("message " + std::to_string(i)));
}

// Wycheproof's Bitcoin variant: strict DER, and lower-S only. Every valid case verifies; every
// invalid one is refused by the DER reader or by verification, with nothing normalised.
TEST(Ecdsa, PassesTheWycheproofBitcoinVectors) {
    auto file = secp_test::read_json_vector(
        "secp256k1/src/wycheproof/ecdsa_secp256k1_sha256_bitcoin_test.json");
    std::size_t checked = 0;
    for (const auto& group : file["testGroups"]) {
        auto key =
            secp::PublicKey::parse(hex(group["publicKey"]["uncompressed"].get<std::string>()));
        ASSERT_TRUE(key);
        for (const auto& test : group["tests"]) {
            SCOPED_TRACE(test["tcId"].get<int>());
            auto digest = sha256(hex(test["msg"].get<std::string>()));
            auto signature = secp::EcdsaSignature::parse_der(hex(test["sig"].get<std::string>()));
            // Either stage may refuse a bad case. The && stops before the dereference when the DER
            // reader has already failed.
            bool valid = signature && secp::verify_ecdsa(*signature, digest, *key).has_value();
            EXPECT_EQ(valid, test["result"] == "valid") << test["comment"];
            ++checked;
        }
    }
    // Without this floor, a vector file with empty groups would pass with nothing checked.
    EXPECT_GT(checked, 400u);
}

TEST(Ecdsa, GrindsEverySignatureToALowR) {
    for (std::uint32_t i = 0; i < 300; ++i) {
        auto key = key_from_index(i);
        auto digest = digest_from_index(i);
        auto signature = secp::sign_ecdsa(key, digest);
        // The compact form starts with r in big-endian order, so a first byte below 0x80 means r's
        // top bit is clear.
        EXPECT_LT(signature.serialize_compact()[0], 0x80) << i;
        // Two bytes of sequence header, then a tag, a length and at most 32 bytes for each of r
        // and s: 2 + 34 + 34 = 70. A high r would need a leading zero byte and could make it 71.
        EXPECT_LE(signature.serialize_der().size(), 70u) << i;
        EXPECT_TRUE(secp::verify_ecdsa(signature, digest, key.public_key())) << i;
        EXPECT_EQ(secp::sign_ecdsa(key, digest), signature) << "deterministic " << i;
    }
}

// The grinding sequence itself: no extra data first, then a little-endian counter from 1 in the
// first four of 32 bytes. Checked against the library's own RFC 6979 signer fed those bytes.
TEST(Ecdsa, GrindsWithALittleEndianCounterFromOne) {
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    // Signs through the library directly. `extra` is null or points to 32 bytes that the nonce
    // function mixes in; null gives the plain RFC 6979 nonce.
    auto sign_raw = [&](const secp::SecretKey& key, const base::ByteArray<32>& digest,
                        const unsigned char* extra) {
        secp256k1_ecdsa_signature sig;
        EXPECT_EQ(secp256k1_ecdsa_sign(ctx, &sig, digest.data(), key.expose().data(),
                                       secp256k1_nonce_function_rfc6979, extra),
                  1);
        base::ByteArray<64> compact;
        secp256k1_ecdsa_signature_serialize_compact(ctx, compact.data(), &sig);
        return compact;
    };
    // Counts the retries over all keys, so that the test can tell whether the loop below ever ran.
    int ground = 0;
    for (std::uint32_t i = 0; i < 64; ++i) {
        auto key = key_from_index(i);
        auto digest = digest_from_index(i);
        base::ByteArray<64> expected = sign_raw(key, digest, nullptr);
        // A first attempt with a low r skips the loop, so a counter is mixed in only after a high
        // r.
        for (std::uint32_t counter = 1; expected[0] >= 0x80; ++counter) {
            // The bytes not listed are zero. Counter 1 gives 01 00 and counter 258 would give 02
            // 01; two bytes are ample, as about half of all attempts succeed.
            unsigned char extra[32] = {static_cast<unsigned char>(counter),
                                       static_cast<unsigned char>(counter >> 8)};
            expected = sign_raw(key, digest, extra);
            ++ground;
        }
        EXPECT_EQ(secp::sign_ecdsa(key, digest).serialize_compact(), expected) << i;
    }
    EXPECT_GT(ground, 0) << "some of these keys must need grinding";
    secp256k1_context_destroy(ctx);
}

// The plain RFC 6979 signature, high R included: key 1 over SHA-256("Satoshi Nakamoto"), a
// published deterministic-signature vector (lower-S form), whose r needs grinding.
TEST(Ecdsa, SignsWithThePlainRfc6979NonceWithoutGrinding) {
    // Secret keys are big-endian, so the value 1 sits in the last byte.
    base::ByteArray<32> one;
    one[31] = 1;
    const auto key = *secp::SecretKey::parse(one.span());
    const auto digest = sha256(base::to_bytes("Satoshi Nakamoto"));
    const auto signature = secp::sign_ecdsa_rfc6979(key, digest);
    // r starts with 0x93, which is above 0x7f, so grinding would have replaced this signature; s
    // starts with 0x24 and is already the lower form.
    EXPECT_EQ(base::to_hex(signature.serialize_compact().span()),
              "934b1ea10a4b3c1757e2b0c017d0b6143ce3c9a7e6a4a49860d7a6ab210ee3d8"
              "2442ce9d2b916064108014783e923ec36b49743e2ffa1c4496f01a512aafd9e5");
    EXPECT_NE(secp::sign_ecdsa(key, digest), signature);
    EXPECT_TRUE(secp::verify_ecdsa(signature, digest, key.public_key()));
}

TEST(Ecdsa, KeepsSignaturesThroughBothEncodings) {
    auto signature = secp::sign_ecdsa(key_from_index(1), digest_from_index(1));
    auto der = signature.serialize_der();
    EXPECT_EQ(secp::EcdsaSignature::parse_der(der), signature);
    EXPECT_EQ(secp::EcdsaSignature::parse_compact(signature.serialize_compact().span()), signature);
}

// Each case breaks one thing and leaves the rest well formed, so the refusal can be traced to the
// fault its name gives.
TEST(Ecdsa, RefusesMalformedSignatures) {
    const base::Bytes order =
        hex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
    // r equals the order n, the smallest value that is too large, while s is 1 and in range.
    base::Bytes r_at_order = order;
    base::append(r_at_order,
                 hex("0000000000000000000000000000000000000000000000000000000000000001"));
    base::Bytes der = secp::sign_ecdsa(key_from_index(2), digest_from_index(2)).serialize_der();
    // The DER sequence length now promises one byte more than there is.
    base::Bytes truncated(der.begin(), der.end() - 1);
    base::Bytes trailing = der;
    trailing.push_back(0x01);

    struct Case {
        const char* name;
        base::Bytes bytes;
        bool der;
    } cases[] = {
        {"empty DER", {}, true},
        {"truncated DER", truncated, true},
        {"DER with a byte after it", trailing, true},
        {"not DER at all", hex("0102030405"), true},
        {"compact of 63 bytes", base::Bytes(63, 1), false},
        {"compact of 65 bytes", base::Bytes(65, 1), false},
        {"compact with r at the group order", r_at_order, false},
    };
    for (const auto& c : cases) {
        auto parsed = c.der ? secp::EcdsaSignature::parse_der(c.bytes)
                            : secp::EcdsaSignature::parse_compact(c.bytes);
        // Must stop the test rather than just record a failure, since reading error() from a
        // result that holds a value is undefined.
        ASSERT_FALSE(parsed) << c.name;
        EXPECT_EQ(parsed.error().what(), "malformed signature") << c.name;
    }
}

TEST(Ecdsa, ReportsAFailedVerificationInTheLibrarysWords) {
    auto key = key_from_index(3);
    auto signature = secp::sign_ecdsa(key, digest_from_index(3));
    // Right key, wrong digest; the last check below turns this round with the right digest and the
    // wrong key.
    auto other = secp::verify_ecdsa(signature, digest_from_index(4), key.public_key());
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().what(), "signature failed verification");
    EXPECT_FALSE(
        secp::verify_ecdsa(signature, digest_from_index(3), key_from_index(4).public_key()));
}

// The header byte is 27, plus 4 for a compressed key, plus a recovery id from 0 to 3, which gives
// 31 to 34.
TEST(RecoverableSignature, RecoversTheSigningKeyBehindAHeaderOf31To34) {
    for (std::uint32_t i = 0; i < 40; ++i) {
        auto key = key_from_index(i);
        auto digest = digest_from_index(i);
        auto signature = secp::sign_recoverable(key, digest);
        const auto& bytes = signature.serialize();
        EXPECT_GE(bytes[0], 31) << i;
        EXPECT_LE(bytes[0], 34) << i;
        EXPECT_EQ(secp::recover(signature, digest), key.public_key()) << i;
        EXPECT_EQ(secp::RecoverableSignature::parse(bytes.span()), signature) << i;

        // Its r and s are the plain RFC 6979 signature, ungrounded.
        auto plain = secp::EcdsaSignature::parse_compact(base::ByteSpan(bytes).subspan(1));
        ASSERT_TRUE(plain);
        EXPECT_TRUE(secp::verify_ecdsa(*plain, digest, key.public_key())) << i;
        // bytes[0] is the header, so bytes[1] is r's top byte. When it is low, sign_ecdsa has
        // nothing to grind and must return the same signature.
        if (bytes[1] < 0x80) {
            EXPECT_EQ(*plain, secp::sign_ecdsa(key, digest)) << i;
        }

        // Recovery with the wrong digest may well succeed and yield some other key, so callers
        // have to compare the recovered key with the one they expect.
        auto recovered = secp::recover(signature, digest_from_index(i + 1));
        EXPECT_TRUE(!recovered || *recovered != key.public_key()) << i;
    }
}

TEST(RecoverableSignature, RefusesABadHeaderOrLength) {
    base::ByteArray<65> bytes =
        secp::sign_recoverable(key_from_index(5), digest_from_index(5)).serialize();
    // 30 and 35 sit just outside the accepted range. 27 is a header Bitcoin uses for uncompressed
    // keys, which this parser refuses.
    struct Case {
        std::uint8_t header;
        const char* error;
    } cases[] = {{30, "bad recovery id"},
                 {35, "bad recovery id"},
                 {0, "bad recovery id"},
                 {27, "bad recovery id"}};
    for (const auto& c : cases) {
        auto changed = bytes;
        changed[0] = c.header;
        auto parsed = secp::RecoverableSignature::parse(changed.span());
        ASSERT_FALSE(parsed) << int(c.header);
        EXPECT_EQ(parsed.error().what(), c.error);
    }
    EXPECT_FALSE(secp::RecoverableSignature::parse(base::ByteSpan(bytes).first(64)));
    auto overflow = bytes;
    // Sets r to 2^256 - 1, above the order, and leaves the header valid, so the error is about the
    // signature and not the recovery id.
    std::fill(overflow.begin() + 1, overflow.begin() + 33, 0xff);
    EXPECT_EQ(secp::RecoverableSignature::parse(overflow.span()).error().what(),
              "malformed signature");
}

}  // namespace
