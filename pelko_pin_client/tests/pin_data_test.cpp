/*
 * Pins the JSON form of PinData: the exact text written, the variants accepted and the message for
 * each refused input. `sample` builds the value from the hex constants, and `text` and `q` build
 * the matching JSON from the same constants, so both sides can be compared. No PIN server or
 * decryption is involved; the data only needs the right sizes and a valid key.
 */
#include "pelko_pin_client/src/pin_data.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"
#include "platform/codec/src/json/codec.h"

namespace {

using pelko_pin_client::pin_data::PinData;

// 32 bytes of 01, which lies inside the secret key range of 1 to n - 1, so parsing accepts it.
constexpr std::string_view kKey =
    "0101010101010101010101010101010101010101010101010101010101010101";
constexpr std::string_view kSalt = "000102030405060708090a0b0c0d0e0f";
constexpr std::string_view kHmac =
    "abababababababababababababababababababababababababababababababab";
constexpr std::string_view kData = "00112233445566778899aabbccddeeff";

// The parse results are dereferenced unchecked, so a changed constant must keep its size: 32 bytes
// for key and HMAC, 16 for the salt.
PinData sample() {
    PinData data;
    data.encrypted_data = *base::from_hex(kData);
    data.pin_identifier = *pelko_pin_client::crypto::ClientKey::parse(*base::from_hex(kKey));
    data.salt = *base::from_hex_fixed<pelko_pin_client::crypto::Salt>(kSalt);
    data.hmac = *base::from_hex_fixed<crypto::Hash32>(kHmac);
    return data;
}

// The arguments are finished JSON values, not bare strings: quoted text comes through q(), while
// null or 5 can be passed as they are. Doubled braces are fmt's way to write one.
std::string text(std::string_view data, std::string_view key, std::string_view salt,
                 std::string_view hmac) {
    return fmt::format(R"({{"encrypted_data":{},"pin_identifier":{},"salt":{},"hmac":{}}})", data,
                       key, salt, hmac);
}
std::string q(std::string_view s) {
    return fmt::format("\"{}\"", s);
}

TEST(PinData, WritesItsCompactTextForm) {
    // Compares whole texts, which fixes the key order, the lower-case digits and the lack of white
    // space.
    EXPECT_EQ(codec::json::write(sample()), text(q(kData), q(kKey), q(kSalt), q(kHmac)));
    auto without_hmac = sample();
    without_hmac.hmac.reset();
    // An absent HMAC is written as null; the key is not left out.
    EXPECT_EQ(codec::json::write(without_hmac), text(q(kData), q(kKey), q(kSalt), "null"));
}

TEST(PinData, ReadsEveryAcceptedForm) {
    auto upper = [](std::string_view s) {
        std::string out(s);
        for (auto& c : out) c = static_cast<char>(std::toupper(c));
        return out;
    };
    auto without_hmac = sample();
    without_hmac.hmac.reset();
    struct Case {
        std::string text;
        PinData expected;
    };
    // Covers upper-case digits, another key order with an unknown field and a trailing space,
    // "hmac" as null and then missing, and the array form. The last two ways of leaving out the
    // HMAC must give the same value.
    const Case cases[] = {
        {codec::json::write(sample()), sample()},
        {text(q(upper(kData)), q(upper(kKey)), q(upper(kSalt)), q(upper(kHmac))), sample()},
        {fmt::format(R"({{"hmac":"{}","salt":"{}","x":null,"pin_identifier":"{}",)"
                     R"("encrypted_data":"{}"}} )",
                     kHmac, kSalt, kKey, kData),
         sample()},
        {text(q(kData), q(kKey), q(kSalt), "null"), without_hmac.clone()},
        {fmt::format(R"({{"encrypted_data":"{}","pin_identifier":"{}","salt":"{}"}})", kData, kKey,
                     kSalt),
         without_hmac.clone()},
        {fmt::format(R"(["{}","{}","{}","{}"])", kData, kKey, kSalt, kHmac), sample()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = codec::json::read<PinData>(c.text);
        ASSERT_TRUE(read) << read.error().what();
        // The defaulted comparison covers all four fields, so an HMAC that is absent differs from
        // one that is present.
        EXPECT_EQ(*read, c.expected);
    }
}

TEST(PinData, RefusesBadFieldsWithTheirMessages) {
    // The first value above the valid range, as zero is the last one below it; both are tried as
    // keys below.
    const std::string order(
        "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");  // n itself
    struct Case {
        std::string text;
        std::string message;
    };
    // A key of the wrong size gets the same message as one out of range, while salt and HMAC
    // report their byte counts: 30 digits are 15 bytes, 34 are 17. The repeated "salt" is reported
    // before the fields that are missing there.
    const Case cases[] = {
        {text(q(kData), q(std::string(64, '0')), q(kSalt), "null"),
         "malformed or out-of-range secret key"},
        {text(q(kData), q(order), q(kSalt), "null"), "malformed or out-of-range secret key"},
        {text(q(kData), q(kKey.substr(2)), q(kSalt), "null"),
         "malformed or out-of-range secret key"},
        {text(q(kData), q(kKey), q(kSalt.substr(2)), "null"),
         "invalid length 15, expected 16 bytes where expected"},
        {text(q(kData), q(kKey), q(std::string(kSalt) + "00"), "null"),
         "invalid length 17, expected 16 bytes where expected"},
        {text(q(kData), q(kKey), q(kSalt), q(kHmac.substr(2))),
         "invalid length 31, expected 32 bytes where expected"},
        {text(q("abc"), q(kKey), q(kSalt), "null"), "odd length, failed to create bytes from hex"},
        {text(q(kData), q(kKey), q("x" + std::string(kSalt.substr(1))), "null"),
         "invalid char, failed to create bytes from hex"},
        {text(q(kData), "5", q(kSalt), "null"),
         "invalid type: integer `5`, expected a hex-encoded string"},
        {fmt::format(R"({{"encrypted_data":"{}","pin_identifier":"{}"}})", kData, kKey),
         "missing field `salt`"},
        {fmt::format(R"({{"salt":"{}","salt":"{}"}})", kSalt, kSalt), "duplicate field `salt`"},
        {"[]", "invalid length 0, expected struct PinData with 4 elements"},
        {"\"pin\"", "invalid type: string \"pin\", expected struct PinData"},
        {codec::json::write(sample()) + ",", "trailing characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = codec::json::read<PinData>(c.text);
        ASSERT_FALSE(read);
        // Looks at the message alone, so the position of the error is not fixed by these cases.
        EXPECT_EQ(read.error().message, c.message);
    }
}

}  // namespace
