/*
 * Checks the UTF-8 helpers: replacing ill-formed bytes, trimming and measuring white space, and
 * cutting a text by characters. Fixed byte strings cover the edge cases, while the white-space
 * tests also build their inputs from code points through a small local encoder. The tests share no
 * changing state and can run in any order. Expected texts are spelled as escaped bytes, so the
 * encoding of the source file does not affect them.
 */
#include "platform/codec/src/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace codec {
namespace {

// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedPartOnce) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string r = kReplacement;
    // The number of replacements follows from which second bytes a lead allows. E0 needs A0 to BF,
    // so in E0 80 AF the lead stands alone and each later byte is replaced too, three in all. ED
    // allows up to 9F and F4 up to 8F, which rules out surrogates and values that are too large.
    // The literal "\xFF" is split from "b" because a hex escape would take the b as another digit.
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
        // Ties the two functions together: a text is valid exactly when the lossy conversion
        // leaves it unchanged.
        EXPECT_EQ(is_valid_utf8(c.in), to_utf8_lossy(c.in) == c.in) << c.in;
    }
}

TEST(Utf8Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Covers one-byte and multi-byte white space at both ends. The last row keeps its inner run,
    // since letters enclose it.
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

// The UTF-8 form of one code point.
std::string encode(char32_t c) {
    std::string out;
    // Covers code points up to U+FFFF, which is enough for the lists in these tests; a larger one
    // would need a fourth byte.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00A0 gives C2 A0: the upper bits, 2, go into the lead byte and the lower six, 20 hex,
        // into the second.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // U+2003 gives E2 80 83: four bits, then six, then six.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

TEST(Utf8Trim, TrimsEveryWhiteSpaceCodePointAndNoOther) {
    // The White_Space property of the Unicode Character Database.
    std::vector<char32_t> white = {0x20,   0x85,   0xA0,   0x1680, 0x2028,
                                   0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c = 0x09; c <= 0x0D; ++c) white.push_back(c);
    for (char32_t c = 0x2000; c <= 0x200A; ++c) white.push_back(c);
    // Nine listed, five from U+0009 to U+000D and eleven from U+2000 to U+200A. The count guards
    // against a slip in the ranges.
    ASSERT_EQ(white.size(), 25u);
    for (char32_t c : white) {
        const std::string w = encode(c);
        // The doubled character in front shows that trimming repeats, and the one between a and b
        // must stay. The plus sign turns the char32_t into a plain integer that the stream can
        // print in hex.
        EXPECT_EQ(trim_white_space(w + w + "a" + w + "b" + w), "a" + w + "b") << std::hex << +c;
        EXPECT_EQ(trim_white_space_end(w + "a" + w + w), w + "a") << std::hex << +c;
    }
    // Look-alikes without the property: zero-width space and joiner, the byte-order mark, the
    // Mongolian vowel separator (white space before Unicode 6.3), the information separators.
    for (char32_t c : {0x200B, 0x200C, 0x200D, 0x2060, 0xFEFF, 0x180E, 0x1C, 0x1F, 0x00}) {
        const std::string k = encode(c);
        // The spaces lie inside the look-alikes, so they stay only if trimming stops at the outer
        // character on both sides.
        EXPECT_EQ(trim_white_space(k + " a " + k), k + " a " + k) << std::hex << +c;
    }
}

TEST(Utf8WhiteSpace, MeasuresTheWhiteSpaceCharacterAtTheStartOnly) {
    std::vector<char32_t> white = {0x20,   0x85,   0xA0,   0x1680, 0x2028,
                                   0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c = 0x09; c <= 0x0D; ++c) white.push_back(c);
    for (char32_t c = 0x2000; c <= 0x200A; ++c) white.push_back(c);
    for (char32_t c : white) {
        const std::string w = encode(c);
        // The result is a length in bytes, not characters: 1 for a space, 2 for U+0085, 3 for
        // U+3000.
        EXPECT_EQ(white_space_length(w + "a"), w.size()) << std::hex << +c;
        EXPECT_EQ(white_space_length("a" + w), 0u) << std::hex << +c;
    }
    for (char32_t c : {0x200B, 0xFEFF, 0x180E, 0x1F, 0x00}) {
        EXPECT_EQ(white_space_length(encode(c) + " "), 0u) << std::hex << +c;
    }
    // Nothing, a cut sequence, and a stray continuation byte.
    for (std::string_view text :
         {std::string_view(), std::string_view("\xE2\x80"), std::string_view("\x80 ")}) {
        // E2 80 begins several white-space characters but ends before the third byte, so it must
        // measure 0.
        EXPECT_EQ(white_space_length(text), 0u);
    }
}

TEST(Utf8FirstCharacters, CountsCodePointsNotBytes) {
    // Five characters in eleven bytes, of 1, 2, 3, 4 and 1 bytes. The first two characters are
    // thus three bytes and the first four are ten; a count past the end gives the whole text.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
    EXPECT_EQ(first_characters(text, 0), "");
    EXPECT_EQ(first_characters(text, 2), "a\xC3\xA9");
    EXPECT_EQ(first_characters(text, 4), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(first_characters(text, 5), text);
    EXPECT_EQ(first_characters(text, 500), text);
}

}  // namespace
}  // namespace codec
