/*
 * Pins the exact text of JSON output, from single strings and numbers up to whole records in
 * compact and indented form. Low-level cases drive a Writer call by call over a std::string;
 * record cases go through write and write_indented, with member names and order taken from the
 * json_record overloads declared here. Several cases also pass the output to read, so the text
 * must stay readable as well as match the literals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/codec/src/json/codec.h"
#include "platform/codec/src/json/float_text.h"
#include "platform/codec/src/json/writer.h"

namespace codec::json {
namespace {

TEST(JsonWriter, EscapesQuotesBackslashesAndControlCharactersOnly) {
    std::string text = "q\" b\\ \b\t\n\f\r";
    // The length 4 is needed because the literal starts with a NUL byte; built from the pointer
    // alone, this part would be empty and its control characters untested.
    text += std::string("\0\x01\x0b\x1f", 4);
    text += "\x7f / caf\xc3\xa9 \xf0\x9f\x98\x80";
    std::string out;
    Writer(out).string(text);
    EXPECT_EQ(out,
              "\"q\\\" b\\\\ \\b\\t\\n\\f\\r\\u0000\\u0001\\u000b\\u001f\x7f / caf\xc3\xa9 "
              "\xf0\x9f\x98\x80\"");
    // What the writer escapes, the reader restores.
    EXPECT_EQ(read<std::string>(out).value(), text);
}

TEST(JsonWriter, WritesFloatsInTheShortestFormThatReadsBack) {
    struct Case {
        double value;
        std::string_view json;
    };
    // Plain notation holds at 1e15 and gives way to an exponent at 1e16; on the small side 0.00001
    // stays plain and 0.000001 becomes 1e-6. JSON has no number for NaN or the infinities, so they
    // become null.
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-1.5, "-1.5"},
        {100.0, "100.0"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {123456789012345680.0, "1.2345678901234568e17"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        std::string out;
        Writer(out).float_number(c.value);
        EXPECT_EQ(out, c.json) << c.value;
    }
}

TEST(JsonWriter, FloatsReadBackAsTheSameValue) {
    // The fixed seed produces the same bit patterns on each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    for (int k = 0; k < 5000; ++k) {
        std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // A pattern that is NaN or infinite is written as null, which loses the value.
        if (!std::isfinite(value)) continue;
        std::string out;
        Writer(out).float_number(value);
        auto back = read<double>(out);
        ASSERT_TRUE(back.has_value()) << out;
        // Comparing bytes instead of using == tells -0.0 from 0.0.
        EXPECT_EQ(std::memcmp(&*back, &value, sizeof value), 0) << out;
    }
}

TEST(JsonWriter, PlacesCommasAndColonsWithoutWhitespace) {
    std::string out;
    Writer w(out);
    w.begin_object();
    w.key("a");
    w.begin_array();
    w.unsigned_number(18446744073709551615u);
    // Written as a subtraction because 9223372036854775808, the magnitude of the minimum, does not
    // fit a signed 64-bit literal.
    w.signed_number(-9223372036854775807 - 1);
    w.begin_object();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.null();
    w.end_array();
    w.key("b");
    w.boolean(true);
    w.key("c");
    w.raw(R"({"x":[1,2]})");
    w.key("d");
    w.boolean(false);
    w.end_object();
    EXPECT_EQ(out, R"({"a":[18446744073709551615,-9223372036854775808,{},[],null],"b":true,)"
                   R"("c":{"x":[1,2]},"d":false})");
}

struct Point {
    std::uint32_t x = 0;
    std::optional<std::string> label;
    std::optional<std::string> note;
    std::vector<std::uint32_t> path;
};
// An absent label is written as null, while an absent note leaves out its key as well. The unnamed
// pointer parameter serves to select the overload by type.
constexpr auto json_record(const Point*) {
    return record<Point>("Point", field("x", &Point::x), field("label", &Point::label),
                         field("note", &Point::note).omitted_when_absent(),
                         field("path", &Point::path));
}
struct Shape {
    std::string name;
    std::vector<Point> points;
    std::map<std::string, std::vector<std::uint32_t>> tags;
};
constexpr auto json_record(const Shape*) {
    return record<Shape>("Shape", field("name", &Shape::name), field("points", &Shape::points),
                         field("tags", &Shape::tags));
}

TEST(JsonWriter, IndentsOneMemberOrElementPerLine) {
    const Shape shape{"a \"b\"",
                      {Point{1, std::nullopt, std::nullopt, {}}, Point{2, "two", "kept", {7, 8}}},
                      {{"empty", {}}, {"one", {3}}}};
    // The prefix shows that write_indented appends to what the string already holds; substr(2)
    // cuts it off before reading back.
    std::string out = "> ";
    write_indented(out, shape);
    EXPECT_EQ(out,
              "> {\n"
              "  \"name\": \"a \\\"b\\\"\",\n"
              "  \"points\": [\n"
              "    {\n"
              "      \"x\": 1,\n"
              "      \"label\": null,\n"
              "      \"path\": []\n"
              "    },\n"
              "    {\n"
              "      \"x\": 2,\n"
              "      \"label\": \"two\",\n"
              "      \"note\": \"kept\",\n"
              "      \"path\": [\n"
              "        7,\n"
              "        8\n"
              "      ]\n"
              "    }\n"
              "  ],\n"
              "  \"tags\": {\n"
              "    \"empty\": [],\n"
              "    \"one\": [\n"
              "      3\n"
              "    ]\n"
              "  }\n"
              "}\n");
    // The same value compactly, and the indented text reads back as it.
    EXPECT_EQ(
        write(shape),
        R"({"name":"a \"b\"","points":[{"x":1,"label":null,"path":[]},)"
        R"({"x":2,"label":"two","note":"kept","path":[7,8]}],"tags":{"empty":[],"one":[3]}})");
    const auto back = read<Shape>(out.substr(2));
    ASSERT_TRUE(back.has_value()) << back.error().what();
    // Compared through the compact text because Shape and Point define no equality operator.
    EXPECT_EQ(write(*back), write(shape));

    // Empty containers stay on one line as [] or {} even in indented output, and a lone scalar
    // still ends with a newline.
    std::string empty;
    write_indented(empty, Shape{});
    EXPECT_EQ(empty, "{\n  \"name\": \"\",\n  \"points\": [],\n  \"tags\": {}\n}\n");
    std::string scalar;
    write_indented(scalar, std::uint32_t{5});
    EXPECT_EQ(scalar, "5\n");
}

TEST(JsonFloatText, ShowsFloatsInDebugAndPlainForms) {
    struct Case {
        double value;
        std::string_view debug;
        // Owns its text, unlike debug, because one expected value is joined at run time and a view
        // of that temporary would dangle.
        std::string plain;
    };
    // The debug form turns to an exponent at 1e-5, where the JSON writer keeps 0.00001. The plain
    // form spells out the digits, so 1e-310 is 309 zeros after the point and then a 1.
    const Case cases[] = {
        {0.0, "0.0", "0"},
        {-0.0, "-0.0", "-0"},
        {1.0, "1.0", "1"},
        {2.5, "2.5", "2.5"},
        {0.0001, "0.0001", "0.0001"},
        {0.00001, "1e-5", "0.00001"},
        {1e16, "1e16", "10000000000000000"},
        {1e20, "1e20", "100000000000000000000"},
        {1.5e-7, "1.5e-7", "0.00000015"},
        {1e-310, "1e-310", "0." + std::string(309, '0') + "1"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN"},
        {-std::numeric_limits<double>::infinity(), "-inf", "-inf"},
    };
    for (const auto& c : cases) {
        std::string debug;
        append_float_debug(debug, c.value);
        EXPECT_EQ(debug, c.debug) << c.value;
        EXPECT_EQ(float_plain(c.value), c.plain) << c.value;
    }
}

}  // namespace
}  // namespace codec::json
