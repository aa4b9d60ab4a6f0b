#include "platform/codec/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace codec {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedPartOnce) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string r = kReplacement;
    const Case cases[] = {
        {"", ""},
        {"plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xFF\xFE", r + r},
        // A sequence cut short is one replacement, whatever follows it.
        {"\xE2\x82"
         "x",
         r + "x"},
        {"\xF0\x9F\x98", r},
        // Overlong forms, surrogates and values past U+10FFFF: the lead byte alone is replaced,
        // then each stray continuation byte.
        {"\xC0\xAF", r + r},
        {"\xE0\x80\xAF", r + r + r},
        {"\xED\xA0\x80", r + r + r},
        {"\xF4\x90\x80\x80", r + r + r + r},
        {"\x80", r},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_utf8_lossy(c.in), c.out) << c.in;
        EXPECT_TRUE(is_valid_utf8(to_utf8_lossy(c.in)));
        EXPECT_EQ(is_valid_utf8(c.in), to_utf8_lossy(c.in) == c.in) << c.in;
    }
}

TEST(Utf8Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"  a b  ", "a b"},
        {"\xC2\xA0\xE3\x80\x80"
         "x\xE2\x80\xA8\xC2\x85",
         "x"},
        {"\xE2\x80\x8B"
         "x",
         "\xE2\x80\x8B"
         "x"},  // a zero-width space is no white space
        {"x\xE2\x80\x83 \xE2\x80\x83y", "x\xE2\x80\x83 \xE2\x80\x83y"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(Utf8FirstCharacters, CountsCodePointsNotBytes) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
    EXPECT_EQ(first_characters(text, 0), "");
    EXPECT_EQ(first_characters(text, 2), "a\xC3\xA9");
    EXPECT_EQ(first_characters(text, 4), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(first_characters(text, 5), text);
    EXPECT_EQ(first_characters(text, 500), text);
}

}  // namespace
}  // namespace codec
