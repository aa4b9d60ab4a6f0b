#include "velmarin_desktop/src/text.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmarin_desktop::text {
namespace {

TEST(Text, DebugQuotedEscapesWhatCannotBeShown) {
    struct Case {
        std::string_view text;
        std::string_view quoted;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
        {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
        {std::string_view("nul\0end", 7), "\"nul\\0end\""},
        {"\x1b[0m\x7f", "\"\\u{1b}[0m\\u{7f}\""},
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC",
         "\"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC\""},
        {"bad \xff\xC3", "\"bad \\xff\\xc3\""},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_quoted(c.text), c.quoted) << c.text;
    EXPECT_EQ(debug_quoted(std::filesystem::path("/home/a b/x")), "\"/home/a b/x\"");
}

TEST(Text, RecognisesWellFormedUtf8) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"ascii", true},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // é € 😀
        {"\xF4\x8F\xBF\xBF", true},                      // U+10FFFF
        {"\xff", false},
        {"\xC3", false},              // cut short
        {"\xC0\xAF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\x80", false},              // lone continuation
    };
    for (const auto& c : cases) EXPECT_EQ(is_utf8(c.text), c.valid) << debug_quoted(c.text);
}

TEST(Text, TrimsUnicodeWhiteSpace) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
        std::string_view trimmed_end;
    };
    const Case cases[] = {
        {"  a b \n", "a b", "  a b"},
        {"\t\r\n\v\f", "", ""},
        {"\xC2\xA0x\xE3\x80\x80", "x", "\xC2\xA0x"},  // no-break and ideographic spaces
        {"\xE2\x80\xA8x\xE2\x80\x8A", "x", "\xE2\x80\xA8x"},
        {"x\xE2\x80\x8B", "x\xE2\x80\x8B", "x\xE2\x80\x8B"},  // zero width space is not white
        {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim(c.text), c.trimmed) << debug_quoted(c.text);
        EXPECT_EQ(trim_end(c.text), c.trimmed_end) << debug_quoted(c.text);
    }
}

// Searches split at the same set that trimming cuts, and lower-case by the simple mapping: one
// code point to one, so that what is typed and what is listed lower the same way.
TEST(Text, SplitsWordsAtUnicodeWhiteSpace) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> words;
    };
    const Case cases[] = {
        {"", {}},
        {" \t\r\n\u3000 ", {}},
        {"swap  lbtc", {"swap", "lbtc"}},
        {"\u00A0a\u2028b\u0085c\u202F", {"a", "b", "c"}},
        // No White_Space: a zero-width space and a byte-order mark stay inside the word.
        {"a\u200Bb \uFEFFc", {"a\u200Bb", "\uFEFFc"}},
        // Bytes that are not UTF-8 belong to the words, even one that starts a cut sequence.
        {"\xE2\x80 x\xFF", {"\xE2\x80", "x\xFF"}},
    };
    for (const auto& c : cases) EXPECT_EQ(words(c.text), c.words) << c.text;
}

TEST(Text, LowersOneCodePointToOne) {
    struct Case {
        std::string_view text;
        std::string_view lower;
    };
    const Case cases[] = {
        {"Swap LBTC 0.5", "swap lbtc 0.5"},
        // The capital I with a dot lowers to a plain i under the simple mapping, not to "i" and a
        // combining dot (the full mapping) nor to a dotless i (the Turkish rule).
        {"\u0130stanbul", "istanbul"},
        // No final-sigma rule: every capital sigma becomes the medial form.
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C3"},
        {"\u00C9T\u00C9 \u212A \u0410\u0411", "\u00E9t\u00E9 k \u0430\u0431"},
        {"stra\u00DFe", "stra\u00DFe"},
        {"A\xFF\xC3"
         "B",
         "a\xFF\xC3"
         "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(lower_case(c.text), c.lower) << c.text;
}

}  // namespace
}  // namespace velmarin_desktop::text
