/*
 * Checks how a handshake answer is read and verified, without a server. Fixed seeds give the
 * server's static and ephemeral keys, `answer` signs the ephemeral key's bytes, and `object` wraps
 * the result as JSON for HandShake::from_json. Reading and verifying are tested as separate steps:
 * an answer with a wrong signature still reads well and fails only in verify.
 */
#include <gtest/gtest.h>

#include <string>

#include "pelko_pin_client/src/pin_request.h"
#include "platform/base/src/hex.h"
#include "platform/crypto/src/hash.h"
#include "platform/secp/src/ecdsa.h"

namespace {

using pelko_pin_client::pin_request::HandShake;

// The SHA-256 of the seed serves as the secret key, so a seed gives the same key in every run. The
// result is dereferenced unchecked, as a hash outside the key range is practically impossible.
secp::SecretKey key_from(std::string_view seed) {
    return *secp::SecretKey::parse(crypto::sha256(base::to_bytes(seed)).span());
}

// The same signature with s replaced by n - s: valid, but not lower-S.
secp::EcdsaSignature high_s(const secp::EcdsaSignature& signature) {
    // A compact signature is r in bytes 0 to 31 and s in bytes 32 to 63. s has the same range as a
    // secret key, 1 to n - 1, so the key type's negate() computes n - s.
    auto compact = signature.serialize_compact();
    auto s = secp::SecretKey::parse(base::ByteSpan(compact).subspan(32))->negate();
    std::copy(s.expose().begin(), s.expose().end(), compact.begin() + 32);
    return *secp::EcdsaSignature::parse_compact(compact.span());
}

struct Answer {
    std::string sig;
    std::string ske;
};

// A handshake answer whose ephemeral key is sent in `ske_bytes` and signed by `signer` over
// `signed_bytes` (the sent bytes unless a test says otherwise).
Answer answer(const secp::SecretKey& signer, base::ByteSpan ske_bytes,
              std::optional<base::ByteSpan> signed_bytes = std::nullopt) {
    // Passing `signed_bytes` makes the signature cover other bytes than those sent, which verify
    // must notice.
    auto digest = crypto::sha256(signed_bytes.value_or(ske_bytes));
    auto sig = secp::sign_ecdsa(signer, digest);
    return {base::to_hex(sig.serialize_compact().span()), base::to_hex(ske_bytes)};
}

std::string object(const Answer& a) {
    return R"({"sig":")" + a.sig + R"(","ske":")" + a.ske + R"("})";
}

// Built on first use and kept, so the tests can hold a reference to it.
const secp::SecretKey& server_key() {
    static const auto key = key_from("server static");
    return key;
}
const secp::PublicKey& ephemeral() {
    static const auto key = key_from("server ephemeral").public_key();
    return key;
}

TEST(HandShake, ReadsEveryAcceptedForm) {
    const auto a = answer(server_key(), ephemeral().serialize().span());
    auto upper = a;
    std::transform(upper.sig.begin(), upper.sig.end(), upper.sig.begin(), ::toupper);
    std::transform(upper.ske.begin(), upper.ske.end(), upper.ske.begin(), ::toupper);
    // In order: the plain object, its keys swapped, unknown fields of several types to be skipped,
    // the array form with the signature first, and upper-case digits with white space around the
    // object.
    const std::string texts[] = {
        object(a),
        R"({"ske":")" + a.ske + R"(","sig":")" + a.sig + R"("})",
        R"({"id":7,"sig":")" + a.sig + R"(","extra":{"x":[1]},"ske":")" + a.ske + R"("})",
        R"([")" + a.sig + R"(",")" + a.ske + R"("])",
        " \n" + object(upper) + "\t\n",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        auto handshake = HandShake::from_json(text);
        // Must be an ASSERT, because the next lines dereference the result.
        ASSERT_TRUE(handshake) << handshake.error().what();
        EXPECT_EQ(handshake->ske.key, ephemeral());
        EXPECT_TRUE(handshake->verify(server_key().public_key()));
    }
}

TEST(HandShake, RefusesBadAnswersWithTheReadersMessage) {
    const auto a = answer(server_key(), ephemeral().serialize().span());
    // 64 digits are 32 bytes: good hex, but a SEC1 key takes 33 or 65 bytes, so the key parser
    // refuses it and not the hex decoder.
    const std::string short_key = a.ske.substr(0, 64);
    struct Case {
        std::string text;
        std::string message;
    };
    // The cut texts reach different checks. Dropping one digit of the key leaves 65, an odd
    // length; dropping two of the signature leaves 126, which decode to 63 bytes instead of 64. A
    // signature of 128 times "f" has the right size, but r and s are above the group order.
    const Case cases[] = {
        {R"({"sig":")" + a.sig + R"("})", "missing field `ske`"},
        {R"({"sig":")" + a.sig + R"(","sig":")" + a.sig + R"(","ske":")" + a.ske + R"("})",
         "duplicate field `sig`"},
        {R"({"sig":")" + a.sig + R"(","ske":")" + a.ske.substr(1) + R"("})",
         "odd length, failed to create bytes from hex"},
        {R"({"sig":")" + a.sig + R"(","ske":"zz)" + a.ske.substr(2) + R"("})",
         "invalid char, failed to create bytes from hex"},
        {R"({"sig":")" + a.sig + R"(","ske":")" + short_key + R"("})", "malformed public key"},
        {R"({"sig":")" + a.sig.substr(2) + R"(","ske":")" + a.ske + R"("})", "malformed signature"},
        {R"({"sig":")" + std::string(128, 'f') + R"(","ske":")" + a.ske + R"("})",
         "malformed signature"},
        {R"({"sig":7,"ske":")" + a.ske + R"("})",
         "invalid type: integer `7`, expected a hex-encoded string"},
        {R"([")" + a.sig + R"("])", "invalid length 1, expected struct HandShake with 2 elements"},
        {"null", "invalid type: null, expected struct HandShake"},
        {object(a) + "x", "trailing characters"},
        {"", "EOF while parsing a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto handshake = HandShake::from_json(c.text);
        ASSERT_FALSE(handshake);
        // Checked before std::get, which throws when the variant holds another kind.
        ASSERT_TRUE(handshake.error().is<pelko_pin_client::error::Json>());
        // Compares the bare message; the position that what() adds is tested on its own below.
        EXPECT_EQ(std::get<pelko_pin_client::error::Json>(handshake.error().kind).error.message,
                  c.message);
    }
}

TEST(HandShake, NamesThePlaceOfAReadingError) {
    auto handshake = HandShake::from_json("{\n\"sig\": 1}");
    ASSERT_FALSE(handshake);
    EXPECT_EQ(handshake.error().what(),
              "invalid type: integer `1`, expected a hex-encoded string at line 2 column 8");
}

// The signature covers the bytes as sent: 65 of them when the key came uncompressed.
TEST(HandShake, VerifiesTheKeyInTheFormItWasSent) {
    const auto uncompressed = ephemeral().serialize_uncompressed();
    const auto compressed = ephemeral().serialize();
    struct Case {
        const char* name;
        Answer answer;
        bool valid;
    };
    // In the third case the reader hashes the 65 bytes sent while the signature is over the hash
    // of the 33-byte form, so the check fails although both name the same point.
    const Case cases[] = {
        {"compressed", answer(server_key(), compressed.span()), true},
        {"uncompressed", answer(server_key(), uncompressed.span()), true},
        {"uncompressed, signed over its compressed form",
         answer(server_key(), uncompressed.span(), compressed.span()), false},
        {"another signing key", answer(key_from("someone else"), compressed.span()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto handshake = HandShake::from_json(object(c.answer));
        // Holds for the refused cases too: they are well-formed, and the key is read before its
        // signature is judged.
        ASSERT_TRUE(handshake) << handshake.error().what();
        EXPECT_EQ(handshake->ske.key, ephemeral());
        auto verified = handshake->verify(server_key().public_key());
        EXPECT_EQ(verified.has_value(), c.valid);
        if (!c.valid) {
            EXPECT_EQ(verified.error().what(), "signature failed verification");
        }
    }
}

TEST(HandShake, RefusesAHighSSignature) {
    auto handshake =
        HandShake::from_json(object(answer(server_key(), ephemeral().serialize().span())));
    ASSERT_TRUE(handshake);
    // Shows that the untouched signature passes, so the failure below can come only from the
    // changed s.
    ASSERT_TRUE(handshake->verify(server_key().public_key()));
    // Replaced after reading, while `ske` and its stored hash stay as they were.
    handshake->sig = high_s(handshake->sig);
    auto verified = handshake->verify(server_key().public_key());
    ASSERT_FALSE(verified);
    EXPECT_TRUE(verified.error().is<pelko_pin_client::error::Secp256k1>());
    EXPECT_EQ(verified.error().what(), "signature failed verification");
}

}  // namespace
