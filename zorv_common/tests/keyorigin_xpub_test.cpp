/*
 * Checks the reading and printing of an extended public key that may carry a bracketed origin, a
 * master fingerprint with an optional derivation path. The cases are built around one key literal,
 * so they differ mainly in the bracket part. Expected failures are either written out or taken
 * from the lower-level parser itself, which shows the stage that refused the text.
 */
#include "zorv_common/src/keyorigin_xpub.h"

#include <gtest/gtest.h>

namespace zorv_common::keyorigin_xpub {
namespace {

// The master key of the first BIP-32 vector, and its child at m/0h.
constexpr std::string_view kXpub =
    "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265TMg"
    "7usUDFdp6W1EGMcet8";

std::string with(std::string_view prefix) {
    return std::string(prefix) + std::string(kXpub);
}

// Builds the expected text through the error type, so the tests pin the inner text it carries and
// not the wording around it.
std::string invalid(std::string_view held) {
    return InvalidKeyOriginXpub{std::string(held)}.what();
}

TEST(KeyOriginXpubTest, ReadsTheOriginWhenThereIsOne) {
    struct Case {
        std::string text;
        std::optional<std::string> fingerprint;
        std::string path;
    };
    // Both `'` and `h` are read as hardened marks, so 1776' comes back as 1776h while the plain 7
    // stays bare. Upper-case hex is printed in lower case. A bracket without a slash gives an
    // origin with an empty path, while no bracket gives no origin at all.
    const Case cases[] = {
        {with("[73c5da0a/84h/1776'/0h/7]"), "73c5da0a", "84h/1776h/0h/7"},
        {with("[73C5DA0A]"), "73c5da0a", ""},
        {std::string(kXpub), std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = keyorigin_xpub_from_str(c.text);
        ASSERT_TRUE(parsed) << parsed.error().what();
        EXPECT_EQ(parsed->xpub.to_string(), kXpub);
        // This has to stop the test on a mismatch, because the lines below dereference the origin.
        ASSERT_EQ(parsed->origin.has_value(), c.fingerprint.has_value());
        if (c.fingerprint) {
            EXPECT_EQ(parsed->origin->fingerprint.to_string(), *c.fingerprint);
            EXPECT_EQ(parsed->origin->path.to_string(bitcoin::HardenedMark::H), c.path);
        }
    }
}

TEST(KeyOriginXpubTest, PrintsTheOriginWithHardenedMarksAsH) {
    const auto parsed = keyorigin_xpub_from_str(with("[73c5da0a/84'/1776'/0']"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->to_string(), with("[73c5da0a/84h/1776h/0h]"));
    EXPECT_EQ(keyorigin_xpub_from_str(kXpub)->to_string(), kXpub);
    EXPECT_EQ(keyorigin_xpub_from_str(with("[73c5da0a]"))->to_string(), with("[73c5da0a]"));
}

TEST(KeyOriginXpubTest, RefusesWithTheTextOfTheUnderlyingFailure) {
    const auto key_failure = [](std::string_view text) {
        return bitcoin::Xpub::parse(text).error().what();
    };
    // `73c5da` is six hex digits, so three bytes where four are needed. In `73c5da0g` the `g` is
    // at position 7 counting from zero. In the last row the bracket part is fine, so the key
    // parser's error is for the rest of the text alone.
    const std::pair<std::string, std::string> cases[] = {
        // An opening bracket without a closing one: the whole text is read as a key.
        {with("[73c5da0a/84h"), invalid(key_failure(with("[73c5da0a/84h")))},
        // A fingerprint of the wrong length shows the hex decoder's text.
        {with("[73c5da/84h]"), invalid("invalid length 3, expected 4 bytes")},
        {with("[73c5da0g]"), invalid("invalid character 'g' at position 7")},
        {with("[73c5da0a/84x]"), invalid(bitcoin::DerivationPath::parse("m/84x").error().what())},
        {"[73c5da0a]xpubnonsense", invalid(key_failure("xpubnonsense"))},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto parsed = keyorigin_xpub_from_str(text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().what(), expected);
    }
}

}  // namespace
}  // namespace zorv_common::keyorigin_xpub
