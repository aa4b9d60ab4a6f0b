// The table-driven record reader: map and array forms, keys by name or unsigned position, the
// bin rule, builtin kinds, a field's own reader, and writing a record as a map by name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/codec/src/msgpack/decode.h"
#include "platform/codec/src/msgpack/encode.h"
#include "platform/codec/src/msgpack/record.h"

namespace fixture {

namespace mp = codec::msgpack;

// A reader of its own: a text in upper case only.
std::expected<std::string, mp::Error> read_shout(mp::Reader& r, std::size_t depth) {
    // The built-in text reader runs first with the same depth, so a wrong type, a cut input or
    // bytes that are not UTF-8 come back as its own errors before letter case is looked at.
    auto text = mp::read_value<std::string>(r, depth);
    if (!text) return text;
    for (char c : *text) {
        // Refuses ASCII a to z and nothing else: digits, an empty text and the bytes of non-ASCII
        // letters pass. The text "c" fails here, "AB" goes through.
        if (c >= 'a' && c <= 'z') return std::unexpected(mp::Error{"not shouted"});
    }
    return text;
}

struct Item {
    std::uint32_t id = 0;
    std::string name;
    // May be left out of a map, which reads as no value. An array cannot skip it, because its
    // elements count by place: there a nil stands at position 2 so that tags stay at 3 and code at
    // 4.
    std::optional<std::uint32_t> weight;
    std::vector<std::uint32_t> tags;
    std::string code;
    // Lets the write test compare a whole Box, items included, with what was read back.
    friend bool operator==(const Item&, const Item&) = default;
};
constexpr auto msgpack_record(const Item*) {
    using mp::field;
    // The order of this table is part of the format. It gives the positions that unsigned keys and
    // array elements use (id 0, name 1, weight 2, tags 3, code 4), the order in which a missing
    // field is reported and the order of the written map. Moving a line changes what existing
    // arrays mean. The unnamed pointer parameter carries the type alone and is never followed.
    return mp::record<Item>("fixture::Item", field("id", &Item::id), field("name", &Item::name),
                            field("weight", &Item::weight), field("tags", &Item::tags),
                            field("code", &Item::code, &read_shout));
}

struct Box {
    std::vector<Item> items;
    bool sealed = false;
    friend bool operator==(const Box&, const Box&) = default;
};
constexpr auto msgpack_record(const Box*) {
    using mp::field;
    // The items are records themselves, so reading a Box goes on into the table of Item for the
    // list's elements.
    return mp::record<Box>("fixture::Box", field("items", &Box::items),
                           field("sealed", &Box::sealed));
}

}  // namespace fixture

namespace {

namespace mp = codec::msgpack;
using fixture::Box;
using fixture::Item;
using mp::Value;

// The unsigned class matters for keys: u(0) names the first field, while mp::Int{0} as a key is
// refused. As a field's value either class is accepted if the number fits.
Value u(std::uint64_t v) {
    return mp::UInt{v};
}
// Takes the bytes as they are, so a case can encode text that is not UTF-8, such as s("\xff"), and
// leave the refusal to the reader.
Value s(std::string v) {
    return mp::Str{std::move(v)};
}

base::Bytes bytes(const Value& v) {
    return mp::encode(v);
}
// Throws when the text does not parse as hex, so a mistyped literal stops the test instead of
// passing as some other input.
base::Bytes hex(std::string_view text) {
    return base::from_hex(text).value();
}

// Flattens a result to one line so that values and errors share one expected column. Tags appear
// as a count, not by content, and an absent weight prints as "none" to keep it apart from 0.
std::string outcome(const std::expected<Item, mp::Error>& read) {
    if (!read) return "error: " + read.error().what();
    return "id " + std::to_string(read->id) + " name " + read->name + " weight " +
           (read->weight ? std::to_string(*read->weight) : "none") + " tags " +
           std::to_string(read->tags.size()) + " code " + read->code;
}

TEST(MsgpackRecord, ReadsMapsByNameOrUnsignedPositionAndArraysInOrder) {
    struct Case {
        std::string name;
        base::Bytes input;
        std::string expected;
    };
    // Several rows carry two faults to pin which is reported. In the duplicate row, key 0 is the
    // id again and its value is a text; the duplicate wins, so the key is checked before the value
    // is read. The array holding just "x" is also too short, yet its type error comes first.
    // 4294967296 is 2^32, one past the largest u32. In the cut row, 85 opens a map of five entries
    // and a2 69 64 is the key "id", after which the input ends.
    const std::vector<Case> cases = {
        {"map by name, any order",
         bytes(mp::Map{
             {s("code"), s("AB")}, {s("name"), s("n")}, {s("id"), u(3)}, {s("tags"), mp::Array{}}}),
         "id 3 name n weight none tags 0 code AB"},
        {"map by position",
         bytes(mp::Map{{u(0), u(3)}, {u(1), s("n")}, {u(3), mp::Array{u(1)}}, {u(4), s("X")}}),
         "id 3 name n weight none tags 1 code X"},
        {"bin keys name fields",
         bytes(mp::Map{{mp::Bin{{'i', 'd'}}, u(3)},
                       {s("name"), s("n")},
                       {s("tags"), mp::Array{}},
                       {s("code"), s("C")}}),
         "id 3 name n weight none tags 0 code C"},
        {"unknown names and positions are read past whole",
         bytes(mp::Map{{s("id"), u(3)},
                       {s("other"), mp::Array{mp::Map{{mp::Float64{1.5}, mp::Ext{1, {2}}}}}},
                       {u(5), mp::Nil{}},
                       {s("name"), s("n")},
                       {s("tags"), mp::Array{}},
                       {s("code"), s("C")}}),
         "id 3 name n weight none tags 0 code C"},
        {"array with nil for the optional field",
         bytes(mp::Array{u(3), s("n"), mp::Nil{}, mp::Array{}, s("C")}),
         "id 3 name n weight none tags 0 code C"},
        {"array with the optional field", bytes(mp::Array{u(3), s("n"), u(9), mp::Array{}, s("C")}),
         "id 3 name n weight 9 tags 0 code C"},
        {"a bin list of integers",
         bytes(mp::Map{{s("id"), u(3)},
                       {s("name"), s("n")},
                       {s("tags"), mp::Bin{{1, 2, 3}}},
                       {s("code"), s("C")}}),
         "id 3 name n weight none tags 3 code C"},
        {"a signed key names nothing", bytes(mp::Map{{mp::Int{0}, u(3)}}),
         "error: invalid type: integer `0`, expected field identifier"},
        {"a nil key", bytes(mp::Map{{mp::Nil{}, u(3)}}),
         "error: invalid type: unit value, expected field identifier"},
        {"a map key", bytes(mp::Map{{mp::Map{}, u(3)}}),
         "error: invalid type: map, expected field identifier"},
        {"duplicate before its value is read",
         bytes(mp::Map{{s("id"), u(3)}, {u(0), s("not an integer")}}),
         "error: duplicate field `id`"},
        {"first missing in table order", bytes(mp::Map{{s("code"), s("C")}, {s("name"), s("n")}}),
         "error: missing field `id`"},
        {"short array", bytes(mp::Array{u(3), s("n")}),
         "error: invalid length 2, expected struct Item with 5 elements"},
        {"long array", bytes(mp::Array{u(3), s("n"), mp::Nil{}, mp::Array{}, s("C"), u(1)}),
         "error: array had incorrect length, expected 5"},
        {"element errors come before the length", bytes(mp::Array{s("x")}),
         "error: invalid type: string \"x\", expected u32"},
        {"another type", bytes(s("x")), "error: invalid type: string \"x\", expected struct Item"},
        {"a bin reads as an array of its bytes", bytes(mp::Bin{{3}}),
         "error: invalid length 1, expected struct Item with 5 elements"},
        {"the field's own reader", bytes(mp::Array{u(3), s("n"), mp::Nil{}, mp::Array{}, s("c")}),
         "error: not shouted"},
        {"u32 range", bytes(mp::Array{u(4294967296)}),
         "error: invalid value: integer `4294967296`, expected u32"},
        {"negative", bytes(mp::Array{mp::Int{-1}}),
         "error: invalid value: integer `-1`, expected u32"},
        {"signed encoding of a value that fits",
         bytes(mp::Array{mp::Int{7}, s("n"), mp::Nil{}, mp::Array{}, s("C")}),
         "id 7 name n weight none tags 0 code C"},
        {"text must be UTF-8", bytes(mp::Array{u(1), s("\xff")}),
         "error: invalid value: string \"\\xff\", expected a UTF-8 string"},
        {"a bin holding UTF-8 is text",
         bytes(mp::Array{u(1), mp::Bin{{'n'}}, mp::Nil{}, mp::Array{}, s("C")}),
         "id 1 name n weight none tags 0 code C"},
        {"a cut value", hex("85a26964"), "error: unexpected end of input"},
    };
    for (const auto& c : cases) {
        // A mismatch does not stop the loop, so one run lists all failing rows, each by its name.
        EXPECT_EQ(outcome(mp::read<Item>(c.input)), c.expected) << c.name;
    }
}

TEST(MsgpackRecord, NestedRecordsReadInEitherFormAndFailAsAWhole) {
    const Value item_array = mp::Array{u(1), s("a"), mp::Nil{}, mp::Array{}, s("A")};
    const Value item_map = mp::Map{
        {s("id"), u(2)}, {s("name"), s("b")}, {s("tags"), mp::Array{}}, {s("code"), s("B")}};
    // The Box is an array holding one item as an array and one as a map, so the form is chosen per
    // record and not once for the input.
    auto box = mp::read<Box>(bytes(mp::Array{mp::Array{item_array, item_map}, true}));
    ASSERT_TRUE(box) << box.error().what();
    // Stops the test on a wrong count, since the lines below index both items.
    ASSERT_EQ(box->items.size(), 2u);
    EXPECT_EQ(box->items[0].name, "a");
    EXPECT_EQ(box->items[1].id, 2u);
    EXPECT_TRUE(box->sealed);

    // The first item is good and the second is the integer 5. The read returns an error and no Box
    // with one item, and the message is that of the inner failure, without a field name or index.
    auto bad =
        mp::read<Box>(bytes(mp::Map{{s("items"), mp::Array{item_map, u(5)}}, {s("sealed"), true}}));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().what(), "invalid type: integer `5`, expected struct Item");
    // An integer 1 is not taken for true.
    auto flag = mp::read<Box>(bytes(mp::Map{{s("items"), mp::Array{}}, {s("sealed"), u(1)}}));
    ASSERT_FALSE(flag);
    EXPECT_EQ(flag.error().what(), "invalid type: integer `1`, expected a boolean");
}

TEST(MsgpackRecord, SkippingKeepsTheDepthLimit) {
    // An unknown key whose value nests past the limit is still refused.
    std::string deep;
    // Each 91 opens an array of one element, so this nests 1100 arrays.
    for (int i = 0; i < 1100; ++i) deep += "91";
    // The innermost element is the integer 0. With it the input is complete, so the depth is what
    // gets refused and not an early end.
    deep += "00";
    // 81 is a map of one entry and a1 78 its key "x", which Box does not have. The value is
    // therefore skipped rather than read into a field, and skipping has to count depth as well.
    const auto input = hex("81a178" + deep);
    auto read = mp::read<Box>(input);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().what(), "depth limit exceeded");
}

TEST(MsgpackRecord, WritesAMapOfEveryFieldByNameInTableOrder) {
    const Box box{{Item{1, "a", std::nullopt, {4}, "A"}}, true};
    // The empty weight is written as nil, not left out, so the map has all five entries. Reading
    // turns that nil back into no value, which makes the round trip below come out equal.
    const Value expected = mp::Map{{s("items"), mp::Array{mp::Map{{s("id"), u(1)},
                                                                  {s("name"), s("a")},
                                                                  {s("weight"), mp::Nil{}},
                                                                  {s("tags"), mp::Array{u(4)}},
                                                                  {s("code"), s("A")}}}},
                                   {s("sealed"), true}};
    EXPECT_EQ(mp::to_value(box), expected);
    // What is written reads back.
    EXPECT_EQ(mp::read<Box>(mp::encode(mp::to_value(box))), box);
}

TEST(MsgpackRecord, NamesTypesByTheirFullNames) {
    // The name is the string given in the record table, with its namespace; error messages use the
    // short form, as in "struct Item". The name of a vector is built around that of its element.
    EXPECT_EQ(mp::type_name<Item>(), "fixture::Item");
    EXPECT_EQ(mp::type_name<std::vector<Box>>(), "std::vector<fixture::Box>");
    EXPECT_EQ(mp::type_name<bool>(), "bool");
    EXPECT_EQ(mp::type_name<std::string>(), "std::string");
}

TEST(MsgpackReader, HeadsCarryPayloadsAndSkipReadsWholeValues) {
    // In order: 92 opens an array of two, a3 616263 is "abc", c4 02 0102 is a bin of two bytes, 93
    // 01 c0 c3 is the array [1, nil, true], and ff is -1.
    const auto input = hex("92a3616263c40201029301c0c3ff");
    mp::Reader r(input);
    // Reading an array's head takes in the head alone. Its two elements are still ahead, and the
    // caller reads them one level deeper, at depth 1.
    auto array = r.next(0);
    ASSERT_TRUE(array);
    EXPECT_EQ(array->kind, mp::Head::Kind::Array);
    EXPECT_EQ(array->uint, 2u);
    auto text = r.next(1);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->kind, mp::Head::Kind::Str);
    EXPECT_EQ(std::string(text->bytes.begin(), text->bytes.end()), "abc");
    ASSERT_TRUE(r.skip(1));  // the bin
    ASSERT_TRUE(r.skip(0));  // [1, nil, true] as one value
    auto last = r.next(0);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->kind, mp::Head::Kind::Int);
    EXPECT_EQ(last->sint, -1);
    // Shows that the two skips and the heads together used up the input exactly; one more read
    // then reports the end as an error.
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(r.next(0).error().what(), "unexpected end of input");
    // The bytes become unsigned integers in their shortest form: 92 for two elements, 00 for 0,
    // and cc c8 for 200, since one byte alone holds values up to 127.
    EXPECT_EQ(mp::bin_as_array(std::vector<std::uint8_t>{0, 200}), hex("9200cc"
                                                                       "c8"));
}

}  // namespace
