/*
 * Reads JSON texts into OrderedValue and writes them again, to show that number spellings, member
 * order and repeated keys survive. round_trip joins the two steps, and the string test compares
 * its result with what Writer produces for the same calls made by hand. Sorting is a separate step
 * on a value already read, so reading alone does not reorder members.
 */
#include <gtest/gtest.h>

#include "platform/codec/src/json/codec.h"
#include "platform/codec/src/json/ordered_value.h"

namespace codec::json {
namespace {

std::string round_trip(std::string_view text) {
    // EXPECT_TRUE records a failure but does not leave the function, so the value is tested again
    // before it is dereferenced.
    auto value = read<OrderedValue>(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? write(*value) : std::string();
}

TEST(OrderedValue, KeepsNumberTextsAndMemberOrder) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {R"({"b":8.0,"a":8,"c":-0,"d":1e5,"e":123456789012345678901234567890})",
         R"({"b":8.0,"a":8,"c":-0,"d":1e5,"e":123456789012345678901234567890})"},
        {" [ 1 , { \"z\" : null , \"y\" : [ true , false ] } ] ",
         R"([1,{"z":null,"y":[true,false]}])"},
        {R"({"k":1,"k":2})", R"({"k":1,"k":2})"},
        {R"("\u00e9\/")", "\"\xc3\xa9/\""},
    };
    for (const auto& c : cases) EXPECT_EQ(round_trip(c.in), c.out) << c.in;
}

TEST(OrderedValue, EscapesStringsAsTheWriterDoes) {
    std::string all;
    // Covers 0x01 to 0x7f; the multi-byte characters added next must come out as raw UTF-8, not as
    // escapes.
    for (int c = 1; c < 0x80; ++c) all.push_back(static_cast<char>(c));
    all += "\xc3\xa9\xe2\x82\xac";
    const OrderedValue value{OrderedValue::Object{{all, OrderedValue{all}}}};
    std::string expected;
    Writer w(expected);
    w.begin_object();
    w.key(all);
    w.string(all);
    w.end_object();
    const std::string written = write(value);
    EXPECT_EQ(written, expected);
    // The escapes that the contract hash depends on, spelled out.
    for (std::string_view escape :
         {"\\b", "\\f", "\\n", "\\r", "\\t", "\\u0001", "\\u001f", "\\u000b", "\\\"", "\\\\"}) {
        EXPECT_NE(written.find(escape), std::string::npos) << escape;
    }
    EXPECT_NE(written.find("/"), std::string::npos);
    EXPECT_NE(written.find("\x7f"), std::string::npos);
    EXPECT_EQ(written.find("\\u00e9"), std::string::npos);
    EXPECT_EQ(round_trip(written), written);
}

TEST(OrderedValue, SortsMembersByBytesAtEveryDepth) {
    auto value =
        read<OrderedValue>(R"({"b":{"y":1,"x":[{"q":1,"p":2}]},"ab":0,"a":0,"\u00e9":0,"B":0})");
    ASSERT_TRUE(value.has_value());
    // Keys compare as bytes: B is 0x42, a is 0x61 and é starts with 0xc3, while a shorter key
    // precedes its extensions. Array elements keep their places, though objects inside them are
    // sorted.
    EXPECT_EQ(
        write(sorted(*value)),
        "{\"B\":0,\"a\":0,\"ab\":0,\"b\":{\"x\":[{\"p\":2,\"q\":1}],\"y\":1},\"\xc3\xa9\":0}");
}

TEST(OrderedValue, RefusesWhatIsNotJson) {
    for (std::string_view bad : {"", "[1,]", "{\"a\"}", "nul", "[1] x", "\"\xff\""}) {
        EXPECT_FALSE(read<OrderedValue>(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace codec::json
