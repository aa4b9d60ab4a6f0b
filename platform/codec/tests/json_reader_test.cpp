/*
 * Checks the JSON Reader from single tokens up to whole documents: error texts with their
 * positions, string decoding, number classification, the nesting limit, raw values and a directory
 * of sample texts. The syntax tests go through read_any_text, which skips one value without
 * storing it and then demands the end of the text. Other tests drive a Reader step by step, in
 * order: begin a container, ask for the next key or element, then consume its value. The read
 * function is tried on some of the same texts, so that skipping a value and building one agree on
 * what is refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/codec/src/json/any_value.h"
#include "platform/codec/src/json/codec.h"
#include "platform/codec/src/json/raw_value.h"
#include "platform/codec/src/json/reader.h"

namespace codec::json {
namespace {

// Reads `text` as any one value; the error text, or "ok".
std::string read_any_text(std::string_view text) {
    Reader r(text);
    // finish runs only after a complete value, so "[1]x" passes the first call and fails the
    // second. Both failures are kept in the reader, which is why one error lookup serves them.
    if (r.skip_value() && r.finish()) return "ok";
    return r.error().what();
}

struct SyntaxCase {
    std::string_view text;
    std::string_view expected;
};

// The golden cases of the position convention written down in reader.h.
TEST(JsonReader, ReportsSyntaxErrorsAtTheByteWhereTheyAreFound) {
    const SyntaxCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[,1]", "expected value at line 1 column 2"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"a")", "EOF while parsing an object at line 1 column 4"},
        {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
        {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {R"({1:2})", "key must be a string at line 1 column 2"},
        {"[1]x", "trailing characters at line 1 column 4"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"]", "expected value at line 1 column 1"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"nul1", "expected ident at line 1 column 4"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"+1", "expected value at line 1 column 1"},
        {R"("abc)", "EOF while parsing a string at line 1 column 4"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\u12")", "invalid escape at line 1 column 6"},
        {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\udc00")", "lone trailing surrogate in hex escape at line 1 column 7"},
        {"\"a\tb\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xc3\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 3"},
        // Lines count from 1; a line break starts the next line at column 0.
        {"[1,\n2,\n]", "trailing comma at line 3 column 1"},
        {"[\n", "EOF while parsing a list at line 2 column 0"},
        {"{\n  \"a\": tx\n}", "expected ident at line 2 column 9"},
        // Columns count bytes: "é" is two.
        {"[\"é\" 1]", "expected `,` or `]` at line 1 column 7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_any_text(c.text), c.expected) << c.text;
    }
}

TEST(JsonReader, AcceptsWhitespaceBetweenTokensAndAroundTheText) {
    EXPECT_EQ(read_any_text(" \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\" : null } \n"), "ok");
    // Form feed and no-break space are not JSON whitespace.
    EXPECT_EQ(read_any_text("\f1"), "expected value at line 1 column 1");
    // The no-break space is two bytes in UTF-8, and the error names the first of them, column 2.
    EXPECT_EQ(read_any_text("1\xc2\xa0"), "trailing characters at line 1 column 2");
}

TEST(JsonReader, DecodesEveryEscape) {
    struct Case {
        std::string_view json;
        std::string_view text;
    };
    const Case cases[] = {
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},  // a surrogate pair: U+1F600
        {R"("\uDBFF\uDFFF")", "\xf4\x8f\xbf\xbf"},  // the last code point
        {R"("a\u0000b")", std::string_view("a\0b", 3)},
        {"\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {R"("plain")", "plain"},
    };
    for (const auto& c : cases) {
        Reader r(c.json);
        std::string out;
        ASSERT_TRUE(r.read_string(out, "a string")) << r.error().what();
        EXPECT_EQ(out, c.text) << c.json;
        // Reading consumes the text, so the view variant needs a reader of its own. It must give
        // the same decoded bytes, even where escapes mean that they do not occur as such in the
        // input.
        Reader views(c.json);
        std::string_view view;
        ASSERT_TRUE(views.read_string_view(view, "a string"));
        EXPECT_EQ(view, c.text) << c.json;
    }
}

TEST(JsonReader, ClassifiesNumbersByTheirText) {
    using Kind = Number::Kind;
    struct Case {
        std::string_view text;
        Kind kind;
        std::uint64_t u;
        std::int64_t i;
        double f;
    };
    // A fraction or an exponent makes a number Float even when it is whole, as with 1.0 and 1e2. A
    // minus sign makes an integer Signed, -0 included. One step past 2^64 - 1 or below -2^63 gives
    // BigInteger, whose value is then held as a double in f.
    const Case cases[] = {
        {"0", Kind::Unsigned, 0, 0, 0},
        {"18446744073709551615", Kind::Unsigned, UINT64_MAX, 0, 0},
        {"-0", Kind::Signed, 0, 0, 0},
        {"-9223372036854775808", Kind::Signed, 0, INT64_MIN, 0},
        {"18446744073709551616", Kind::BigInteger, 0, 0, 18446744073709551616.0},
        {"-9223372036854775809", Kind::BigInteger, 0, 0, -9223372036854775809.0},
        {"1.5", Kind::Float, 0, 0, 1.5},
        {"1e2", Kind::Float, 0, 0, 100},
        {"-2.5E-3", Kind::Float, 0, 0, -0.0025},
        {"1.0", Kind::Float, 0, 0, 1},
        {"5e-324", Kind::Float, 0, 0, 5e-324},
        {"1.7976931348623157e308", Kind::Float, 0, 0, 1.7976931348623157e308},
        {"1e-400", Kind::Float, 0, 0, 0},  // too small for a double: zero
    };
    for (const auto& c : cases) {
        Reader r(c.text);
        Number n;
        ASSERT_TRUE(r.read_number(n, "f64")) << c.text << ": " << r.error().what();
        EXPECT_TRUE(r.finish());
        EXPECT_EQ(n.kind, c.kind) << c.text;
        EXPECT_EQ(n.text, c.text);
        // The kind tells which of u, i and f holds the value, so only that one is compared; the
        // zeros in the other columns of the table are fillers.
        if (c.kind == Kind::Unsigned) {
            EXPECT_EQ(n.u, c.u) << c.text;
        } else if (c.kind == Kind::Signed) {
            EXPECT_EQ(n.i, c.i) << c.text;
        } else {
            EXPECT_EQ(n.f, c.f) << c.text;
        }
    }
    Reader negative_zero("-1e-400");
    Number n;
    ASSERT_TRUE(negative_zero.read_number(n, "f64"));
    // The sign is tested by itself because -0.0 == 0.0 holds, and a comparison could not see it
    // lost.
    EXPECT_TRUE(std::signbit(n.f));
    // Leading zeros of a fraction count towards how small it is, not how large.
    std::string tiny = "0." + std::string(400, '0') + "1";
    Reader small(tiny);
    ASSERT_TRUE(small.read_number(n, "f64")) << small.error().what();
    EXPECT_EQ(n.f, 0.0);
}

TEST(JsonReader, RefusesNumbersBeyondTheFloatRangeInsteadOfInfinity) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // The error stands at the number's last byte: 1e400 has five bytes, hence column 5. In
    // 123456789e305 the exponent alone would fit, but the value is about 1.2e313, so the digits
    // before it have to count as well.
    const Case cases[] = {
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"1.7976931348623159e308", "number out of range at line 1 column 22"},
        {"123456789e305", "number out of range at line 1 column 13"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read<double>(c.text).error().what(), c.expected) << c.text;
        EXPECT_EQ(read<nlohmann::json>(c.text).error().what(), c.expected) << c.text;
    }
    EXPECT_EQ(read<std::vector<double>>("[0.5, 1e309]").error().what(),
              "number out of range at line 1 column 11");
}

// Repeats open and close around inner, so nested(2, "[", "", "]") gives [[]]. The depth counts
// repetitions, not levels: an open text with two brackets adds two levels each time.
std::string nested(int depth, std::string_view open, std::string_view inner,
                   std::string_view close) {
    std::string text;
    for (int k = 0; k < depth; ++k) text += open;
    text += inner;
    for (int k = 0; k < depth; ++k) text += close;
    return text;
}

// The columns show that the error comes at the 128th opening bracket. With {"a": taking 5 bytes,
// 127 levels fill 635, and the next brace is byte 636. With [{"k": taking 6 bytes for two levels,
// 63 rounds fill 378 bytes and 126 levels; byte 379 opens level 127 and byte 380 level 128.
TEST(JsonReader, NestsAtMost127Deep) {
    EXPECT_EQ(read_any_text(nested(127, "[", "", "]")), "ok");
    EXPECT_EQ(read_any_text(nested(128, "[", "", "]")),
              "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(read_any_text(nested(127, "{\"a\":", "1", "}")), "ok");
    EXPECT_EQ(read_any_text(nested(128, "{\"a\":", "1", "}")),
              "recursion limit exceeded at line 1 column 636");
    EXPECT_EQ(read_any_text(nested(64, "[{\"k\":", "0", "}]")),
              "recursion limit exceeded at line 1 column 380");
    // Depth is about nesting, not about how many containers a text holds.
    std::string wide = "[";
    // A thousand elements hold two arrays each, yet the text is never more than three levels deep.
    // A counter that was not lowered at closing brackets would fail here.
    for (int k = 0; k < 1000; ++k) wide += k ? ",[[]]" : "[[]]";
    EXPECT_EQ(read_any_text(wide + "]"), "ok");
    // The limit guards every reader of nested values, the document reader included.
    EXPECT_EQ(read<nlohmann::json>(nested(128, "[", "", "]")).error().what(),
              "recursion limit exceeded at line 1 column 128");
    // The third bracket stands where an int is due, so the type error comes long before the depth
    // limit could be reached.
    EXPECT_EQ(read<std::vector<std::vector<int>>>(nested(200, "[", "", "]")).error().what(),
              "invalid type: sequence, expected i32 at line 1 column 3");
}

TEST(JsonReader, CapturesAWholeValueWithoutItsSurroundings) {
    Reader r(R"({"a" :  [1, {"b": "x"}]  , "c": 2})");
    std::string_view key, raw;
    bool more;
    ASSERT_TRUE(r.begin_object("a map"));
    ASSERT_TRUE(r.next_key(key, more));
    ASSERT_TRUE(r.read_colon());
    // The captured text keeps its inner spaces but loses those around it. The reader then stands
    // after the value, so the following next_key call finds the comma and key "c".
    ASSERT_TRUE(r.capture_value(raw));
    EXPECT_EQ(raw, R"([1, {"b": "x"}])");
    ASSERT_TRUE(r.next_key(key, more));
    EXPECT_EQ(key, "c");
}

TEST(JsonReader, HoldsRawValuesInCompactForm) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"a":[1,{"b":"x y"}]})", R"({"a":[1,{"b":"x y"}]})"},
        {" {\"a\" :\t[1 ,\r\n {\"b\": \"x y\"} ] } ", R"({"a":[1,{"b":"x y"}]})"},
        {R"([ "a \" b" , "c\\" , "\\\" d" ])", R"(["a \" b","c\\","\\\" d"])"},
        {R"("  spaced  ")", R"("  spaced  ")"},
        {"[ 1.5e3 , true , null ]", "[1.5e3,true,null]"},
    };
    for (const auto& [text, compact] : cases) {
        auto raw = read<RawValue>(text);
        ASSERT_TRUE(raw) << text << ": " << raw.error().what();
        EXPECT_EQ(raw->text, compact) << text;
        EXPECT_EQ(compact_json(text), compact) << text;
    }
    EXPECT_FALSE(read<RawValue>(R"({"a":})"));
    EXPECT_FALSE(read<RawValue>("[1] x"));
}

// Strings are crossed several bytes at a time: a byte that needs attention is seen wherever it
// falls in a long string.
TEST(JsonReader, SeesEverySpecialByteInALongString) {
    // Head and tail always add up to 19 plain characters, so the special byte slides through
    // positions 0 to 19 while the rest of the string keeps its length.
    for (std::size_t at = 0; at < 20; ++at) {
        SCOPED_TRACE(at);
        const std::string head(at, 'a');
        const std::string tail(19 - at, 'b');
        EXPECT_EQ(read<std::string>("\"" + head + "\\n" + tail + "\""), head + "\n" + tail);
        EXPECT_EQ(read<std::string>("\"" + head + "\xc3\xa9" + tail + "\""),
                  head + "\xc3\xa9" + tail);
        EXPECT_FALSE(read<std::string>("\"" + head + "\xff" + tail + "\""));
        EXPECT_FALSE(read<std::string>("\"" + head + "\x01" + tail + "\""));
        // The quote after 0x7f closes the string and leaves the tail and another quote behind.
        // Even at position 19, where the tail is empty, that last quote is left over and the read
        // fails.
        EXPECT_FALSE(read<std::string>("\"" + head + "\x7f\"" + tail + "\""));  // ends early
        EXPECT_EQ(read<std::string>("\"" + head + "\x7f" + tail + "\""), head + "\x7f" + tail);
        // The fallback "?" cannot equal a run of the letter a, so a failed read is not taken for a
        // match.
        EXPECT_EQ(read<std::string>("\"" + head + "\"").value_or("?"), head);
    }
}

TEST(JsonReader, KeepsTheFirstErrorAndFailsEveryLaterCall) {
    Reader r("[1 2]");
    ASSERT_TRUE(r.begin_array("a sequence"));
    bool more;
    ASSERT_TRUE(r.next_element(more));
    ASSERT_TRUE(r.skip_value());
    EXPECT_FALSE(r.next_element(more));
    EXPECT_FALSE(r.skip_value());
    // fail_value would normally record its own message. The checks below show that the syntax
    // error found first stays, with its kind and position.
    EXPECT_FALSE(r.fail_value("later"));
    EXPECT_EQ(r.error().what(), "expected `,` or `]` at line 1 column 4");
    EXPECT_EQ(r.error().kind, Error::Kind::Syntax);
}

std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps line endings and other bytes as stored, since the samples test exact
    // bytes. A file that cannot be opened gives an empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The published parser test suite: y_ texts must read, n_ texts must fail, i_ texts may do
// either; none may crash.
TEST(JsonReader, PassesTheParserTestSuite) {
    std::filesystem::path dir = std::filesystem::path(VELMARIN_VECTORS_DIR) / "json/test_parsing";
    int accepted = 0, refused = 0;
    // The iterator throws if the directory is missing, which fails the test. Samples with the i_
    // prefix pass through both readers too, but their outcome is only counted.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        std::string text = read_file(entry.path());
        bool ok = read_any_text(text) == "ok";
        auto document = read<nlohmann::json>(text);
        if (name.starts_with("y_")) {
            EXPECT_TRUE(ok) << name << ": " << read_any_text(text);
            EXPECT_TRUE(document.has_value()) << name;
        } else if (name.starts_with("n_")) {
            EXPECT_FALSE(ok) << name;
            EXPECT_FALSE(document.has_value()) << name;
        }
        (ok ? accepted : refused) += 1;
    }
    // Guards against a run that proves nothing: an empty directory, or a reader that gives one
    // answer to all samples, leaves a counter at zero.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace codec::json
