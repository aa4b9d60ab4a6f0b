/*
 * Holds the base64 encoder and its strict decoder to the RFC 4648 vectors, to each other over a
 * run of lengths, and to malformed texts that must fail with an exact error. A decode result
 * converts to true on success and otherwise carries the error, so the refusal cases first assert
 * failure and only then read it.
 */
#include "platform/codec/src/base64.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using base::Bytes;
using codec::Error;
using Kind = codec::Error::Kind;
using vector_loader::load;

// Base64 both ways; base16 is the hex of the base layer, upper case accepted on reading.
TEST(Base64, Rfc4648Vectors) {
    const auto vectors = load("rfc/rfc4648-base-encodings.json");
    for (const auto& c : vectors["cases"]) {
        const Bytes input = base::to_bytes(c["input"].get<std::string>());
        const std::string text = c["base64"];
        EXPECT_EQ(codec::base64_encode(input), text);
        EXPECT_EQ(codec::base64_decode(text), input) << text;
        const std::string base16 = c["base16"];
        EXPECT_EQ(base::from_hex(base16), input) << base16;
    }
}

TEST(Base64, EveryLengthRoundTrips) {
    Bytes bytes;
    for (int n = 0; n < 40; ++n) {
        EXPECT_EQ(codec::base64_decode(codec::base64_encode(bytes)), bytes) << n;
        // Appending after the check makes the first round the empty input and the last one 39
        // bytes, so each remainder modulo 3 occurs. The cast wraps the value: n = 36 gives 251 -
        // 252 = -1, stored as 0xff.
        bytes.push_back(static_cast<std::uint8_t>(0xfb - 7 * n));
    }
    // The bits regroup as 62, 63, 62, 63, the two alphabet places that the URL-safe form spells
    // differently.
    EXPECT_EQ(codec::base64_encode(Bytes{0xfb, 0xff, 0xbf}), "+/+/");
}

TEST(Base64, RefusesTextThatIsNotCanonical) {
    struct Case {
        std::string text;
        Error error;
    };
    // A foreign character outranks a bad length: "Zm9v\n" has five characters but reports position
    // 4. In "Zh==", h is 33 (100001), whose low four bits belong to no byte and must be zero.
    const Case cases[] = {
        {"Zg", Error::with_value(Kind::InvalidLength, 2)},  // fill left out
        {"Zm9vYg", Error::with_value(Kind::InvalidLength, 6)},
        {"Zg=", Error::with_value(Kind::InvalidLength, 3)},
        {"Zm9vY", Error::with_value(Kind::InvalidLength, 5)},
        {"Zh==", Error{Kind::InvalidPadding}},  // fill bits not zero
        {"Zm9=", Error{Kind::InvalidPadding}},
        {"Zg=a", Error::invalid_character(2, '=')},  // fill inside the text
        {"Z===", Error::invalid_character(1, '=')},
        {"====", Error::invalid_character(0, '=')},
        {"Zm9v====", Error::invalid_character(4, '=')},
        {"Zm9v\n", Error::invalid_character(4, '\n')},
        {"Zm 9", Error::invalid_character(2, ' ')},
        {"Zm-_", Error::invalid_character(2, '-')},  // URL-safe alphabet
        {"Zm\x80v", Error::invalid_character(2, '\x80')},
    };
    for (const auto& c : cases) {
        const auto decoded = codec::base64_decode(c.text);
        ASSERT_FALSE(decoded) << c.text;
        EXPECT_EQ(decoded.error(), c.error) << c.text << ": " << decoded.error().what();
    }
}

}  // namespace
