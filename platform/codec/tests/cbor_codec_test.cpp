/*
 * Pins the CBOR encoder, the two decoders and the diagnostic printer to exact bytes and words.
 * Values are built in memory, encoded, compared as hex and read back, with separate cases for
 * input that is valid but not in its shortest form. decode takes a whole buffer and gives a value
 * or an error, while decode_front reads one value from the front and answers with a variant, in
 * which Invalid means that no further bytes could help. The last tests cover the conversion to
 * 64-bit integers and the wording of values in messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/base/src/hex.h"
#include "platform/codec/src/cbor/decode.h"
#include "platform/codec/src/cbor/diagnostic.h"
#include "platform/codec/src/cbor/encode.h"
#include "platform/codec/src/cbor/value.h"

namespace {

namespace cbor = codec::cbor;
using base::Bytes;

constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();

Bytes hex(std::string_view text) {
    return base::from_hex(text).value();
}

// The hex must be in lower case and in the encoder's own shortest form, because it is compared as
// text as well as decoded.
struct Case {
    cbor::Value value;
    std::string hex;
};

// Each value encodes to exactly `hex`, and `hex` reads back as the same value.
void expect_both_ways(const std::vector<Case>& cases) {
    // A failed ASSERT returns from this helper alone: the remaining cases are skipped, but the
    // calling test goes on.
    for (const auto& c : cases) {
        EXPECT_EQ(base::to_hex(cbor::encode(c.value)), c.hex) << cbor::diagnostic(c.value);
        const auto decoded = cbor::decode(hex(c.hex));
        ASSERT_TRUE(decoded.has_value()) << c.hex << ": " << decoded.error().message;
        EXPECT_EQ(*decoded, c.value) << c.hex;
    }
}

// Arguments up to 23 sit in the first byte; 24 to 27 in its low five bits announce 1, 2, 4 or 8
// more bytes. The cases stand on both sides of each step. A negative number n is stored as -1 - n,
// so -25 is held as 24 and gives 3818, and -257 is held as 256 and gives 390100.
TEST(CborCodec, IntegersTakeTheShortestHeadAtEveryBoundary) {
    expect_both_ways({
        {cbor::Unsigned{0}, "00"},
        {cbor::Unsigned{23}, "17"},
        {cbor::Unsigned{24}, "1818"},
        {cbor::Unsigned{255}, "18ff"},
        {cbor::Unsigned{256}, "190100"},
        {cbor::Unsigned{65535}, "19ffff"},
        {cbor::Unsigned{65536}, "1a00010000"},
        {cbor::Unsigned{4294967295}, "1affffffff"},
        {cbor::Unsigned{4294967296}, "1b0000000100000000"},
        {cbor::Unsigned{kU64Max}, "1bffffffffffffffff"},
        {cbor::integer(-1), "20"},
        {cbor::integer(-24), "37"},
        {cbor::integer(-25), "3818"},
        {cbor::integer(-256), "38ff"},
        {cbor::integer(-257), "390100"},
        {cbor::integer(-65537), "3a00010000"},
        {cbor::integer(std::numeric_limits<std::int64_t>::min()), "3b7fffffffffffffff"},
        {cbor::Negative{kU64Max}, "3bffffffffffffffff"},  // -2^64
    });
}

// Reading is lenient about head width and writing is not, so encoding a decoded value need not
// return the bytes that were read.
TEST(CborCodec, LongerHeadsReadAsTheirValueAndAreWrittenShort) {
    for (const char* h : {"1800", "190000", "1a00000000", "1b0000000000000000"}) {
        const auto v = cbor::decode(hex(h));
        ASSERT_TRUE(v.has_value()) << h;
        EXPECT_EQ(*v, cbor::Value(cbor::Unsigned{0})) << h;
        EXPECT_EQ(base::to_hex(cbor::encode(*v)), "00");
    }
    // The rule also holds for lengths: 78 01 spends an extra byte on length 1, where 61 would do.
    EXPECT_EQ(*cbor::decode(hex("780161")), cbor::text("a"));
}

// The encoder may narrow only if no bit of the value is lost. 100000 is beyond the half range but
// exact in a single, while 1.1 would be rounded in a single and so keeps all eight bytes.
TEST(CborCodec, FloatsTakeTheShortestWidthThatKeepsTheirValue) {
    expect_both_ways({
        {cbor::Float{0.0}, "f90000"},
        {cbor::Float{-0.0}, "f98000"},
        {cbor::Float{1.5}, "f93e00"},
        {cbor::Float{65504.0}, "f97bff"},
        {cbor::Float{65505.0}, "fa477fe100"},           // one past the largest half
        {cbor::Float{std::ldexp(1.0, -24)}, "f90001"},  // smallest half subnormal
        {cbor::Float{std::ldexp(1.0, -25)}, "fa33000000"},
        {cbor::Float{std::ldexp(1.0, -14)}, "f90400"},     // smallest half normal
        {cbor::Float{std::ldexp(1023.0, -24)}, "f903ff"},  // largest half subnormal
        {cbor::Float{100000.0}, "fa47c35000"},
        {cbor::Float{1.1}, "fb3ff199999999999a"},
        {cbor::Float{std::numeric_limits<double>::infinity()}, "f97c00"},
        {cbor::Float{-std::numeric_limits<double>::infinity()}, "f9fc00"},
    });
    // NaN never compares equal, so it is checked apart; every NaN is written as one half.
    for (const char* h : {"f97e00", "fa7fc00000", "fb7ff8000000000001"}) {
        // The inputs are NaNs of each width, the last with an extra payload bit. That bit is not
        // kept, so they all come back as f97e00.
        const auto v = cbor::decode(hex(h));
        ASSERT_TRUE(v.has_value());
        EXPECT_TRUE(std::isnan(v->get_if<cbor::Float>()->value)) << h;
        EXPECT_EQ(base::to_hex(cbor::encode(*v)), "f97e00");
    }
    // Wider encodings of a half-sized value read as the same number.
    EXPECT_EQ(*cbor::decode(hex("fa3fc00000")), cbor::Value(cbor::Float{1.5}));
    EXPECT_EQ(*cbor::decode(hex("fb3ff8000000000000")), cbor::Value(cbor::Float{1.5}));
}

// Pairs are kept as a sequence, not looked up or sorted: "b" comes before "a" and appears twice
// with its own values. A consumer that needs unique keys has to check for them itself.
TEST(CborCodec, MapsKeepInsertionOrderDuplicatesAndAnyKey) {
    const cbor::Value map = cbor::Map{
        {cbor::text("b"), cbor::Unsigned{1}}, {cbor::text("a"), cbor::Unsigned{2}},
        {cbor::text("b"), cbor::Unsigned{3}}, {cbor::integer(-1), cbor::Null{}},
        {cbor::bytes({0xaa}), cbor::Array{}}, {cbor::Tag(2, cbor::bytes({1})), true},
    };
    // a6 announces six pairs. 616201, 616102 and 616203 are the text keys, 20f6 is -1 with null,
    // 41aa80 a byte string with an empty array, and c24101f5 a tagged key with true.
    expect_both_ways({{map, "a661620161610261620320f641aa80c24101f5"}});
}

TEST(CborCodec, TagsWrapAnyValueAndCopyDeeply) {
    const cbor::Value nested = cbor::Tag(
        1, cbor::Tag(kU64Max, cbor::Map{{cbor::text("k"), cbor::Array{cbor::Unsigned{1}}}}));
    expect_both_ways({{nested, "c1dbffffffffffffffffa1616b8101"}});

    cbor::Value copy = nested;
    // Tags own their item through a pointer, so a copy that shared it would let the next line
    // alter the original too. Replacing the innermost item of the copy and then printing the
    // original shows that each has its own.
    auto* inner = copy.get_if<cbor::Tag>()->item->get_if<cbor::Tag>();
    inner->item = std::make_unique<cbor::Value>(cbor::Null{});
    EXPECT_NE(copy, nested);
    EXPECT_EQ(cbor::diagnostic(nested), "1(18446744073709551615({\"k\": [1]}))");
    const auto* inner_of_nested = nested.get_if<cbor::Tag>()->item->get_if<cbor::Tag>();
    // Comparing addresses shows that untagged passes through both tags and returns a reference to
    // the stored item, not a copy. The reference is therefore good only as long as the outer value
    // lives and is unchanged.
    EXPECT_EQ(&nested.untagged(), inner_of_nested->item.get());
    EXPECT_EQ(nested.untagged().get_if<cbor::Map>()->size(), 1u);
}

TEST(CborCodec, FramesAJadeStyleRequestByteForByte) {
    const cbor::Value ping =
        cbor::Map{{cbor::text("id"), cbor::text("1")}, {cbor::text("method"), cbor::text("ping")}};
    // a2 opens two pairs, and each text has a head of 0x60 plus its length: 62 for "id", 61 for
    // "1", 66 for "method", 64 for "ping".
    EXPECT_EQ(base::to_hex(cbor::encode(ping)), "a26269646131666d6574686f646470696e67");
}

// These must be refused at once and not answered with a wait for more bytes, even where the input
// is a single byte. 0x1c has 28 in its low five bits, a reserved value, so nothing that follows
// could complete it. Likewise 5f6161ff places a text chunk in a byte string, and f81f spells in
// two bytes a simple value below 32, which that form does not allow.
TEST(CborCodec, RefusesInputThatCanNeverBeWellFormed) {
    const struct {
        const char* hex;
        const char* error;
    } cases[] = {
        {"ff", "unexpected break"},
        {"81ff", "unexpected break"},
        {"a201ff", "unexpected break"},  // break where a map value belongs
        {"bf01ff", "unexpected break"},  // the same in an indefinite map
        {"1c", "reserved additional information 28 in the byte 0x1c"},
        {"5e", "reserved additional information 30 in the byte 0x5e"},
        {"fd", "reserved additional information 29 in the byte 0xfd"},
        {"1f", "indefinite length in major type 0"},
        {"3f", "indefinite length in major type 1"},
        {"df00", "indefinite length in major type 6"},
        {"f800", "invalid simple value 0"},
        {"f81f", "invalid simple value 31"},
        {"62c328", "invalid UTF-8 in a text string"},
        {"63eda080", "invalid UTF-8 in a text string"},  // a surrogate
        {"5f6161ff", "invalid chunk in an indefinite-length string"},
        {"5f5f4101ffff", "invalid chunk in an indefinite-length string"},
        {"7f01ff", "invalid chunk in an indefinite-length string"},
    };
    for (const auto& c : cases) {
        const auto result = cbor::decode_front(hex(c.hex));
        // get_if gives null for either of the other outcomes, so an input wrongly accepted or left
        // waiting fails on the next line instead of throwing.
        const auto* bad = std::get_if<cbor::Invalid>(&result);
        ASSERT_NE(bad, nullptr) << c.hex;
        EXPECT_EQ(bad->message, c.error) << c.hex;
    }
}

TEST(CborCodec, WholeBufferReadRefusesTruncatedAndTrailingBytes) {
    // 82 promises two items and one arrives. With a whole buffer nothing more can come, so an
    // incomplete value is an error here.
    EXPECT_EQ(cbor::decode(hex("8201")).error().message, "unexpected end of input");
    EXPECT_EQ(cbor::decode(hex("")).error().message, "unexpected end of input");
    EXPECT_EQ(cbor::decode(hex("0101")).error().message, "trailing bytes after the value");
}

// `levels` containers nested in each other around the integer 1: arrays, maps (keyed by 0) or
// tags.
Bytes nested(std::size_t levels, char kind) {
    // Each level adds an opening that lacks exactly one item: an array of one, a map of one pair
    // whose key 0 is already given, or a tag. The next level supplies that item and the final 1
    // closes the chain, so the result is complete at any depth, and with zero levels it is just
    // 01.
    Bytes out;
    for (std::size_t i = 0; i < levels; ++i) {
        if (kind == 'a') out.push_back(0x81);
        if (kind == 'm') out.insert(out.end(), {0xa1, 0x00});
        if (kind == 't') out.push_back(0xc1);
    }
    out.push_back(0x01);
    return out;
}

TEST(CborCodec, DepthLimitIs256LevelsOfArraysMapsOrTags) {
    for (const char kind : {'a', 'm', 't'}) {
        // The innermost integer does not count as a level, so 256 containers around it are still
        // accepted and the 257th is refused.
        const auto ok = cbor::decode_front(nested(256, kind));
        EXPECT_TRUE(std::holds_alternative<cbor::Decoded>(ok)) << kind;
        const auto deep = cbor::decode_front(nested(257, kind));
        ASSERT_TRUE(std::holds_alternative<cbor::Invalid>(deep)) << kind;
        EXPECT_EQ(std::get<cbor::Invalid>(deep).message, "depth limit exceeded");
    }
    // A long chain refused early rather than read into the stack, and with indefinite arrays.
    EXPECT_TRUE(std::holds_alternative<cbor::Invalid>(cbor::decode_front(nested(100000, 't'))));
    // None of these arrays is ever closed, so the input is also incomplete. The depth check has to
    // win over the wait for more bytes.
    Bytes indefinite(257, 0x9f);
    EXPECT_TRUE(std::holds_alternative<cbor::Invalid>(cbor::decode_front(indefinite)));
    // A map key is one level deeper than its map, like its value.
    Bytes key_deep = nested(255, 'a');
    // Removing the final 1 leaves 255 open arrays. The map a1 is then level 256, still allowed,
    // and the array 81 that serves as its key is level 257. The two zeros are that array's item
    // and the map's value, so only the depth is at fault.
    key_deep.pop_back();
    key_deep.insert(key_deep.end(), {0xa1, 0x81, 0x00, 0x00});
    EXPECT_TRUE(std::holds_alternative<cbor::Invalid>(cbor::decode_front(key_deep)));
}

// An Integer is a sign flag and the stored argument, so with the flag set it stands for -1 minus
// the argument. Tag 2 is a positive bignum and tag 3 a negative one: tag 3 over the byte 5 means
// -6. Leading zeros do not count, so nine bytes starting with 0 fit while nine starting with 1 do
// not. Other tags, a tag 2 over anything but bytes, floats and texts give no integer.
TEST(CborCodec, ReadsIntegersAndBignumsThatFit64Bits) {
    const struct {
        cbor::Value value;
        std::optional<cbor::Integer> integer;
    } cases[] = {
        {cbor::Unsigned{kU64Max}, cbor::Integer{false, kU64Max}},
        {cbor::Negative{kU64Max}, cbor::Integer{true, kU64Max}},
        {cbor::Tag(2, cbor::bytes({})), cbor::Integer{false, 0}},
        {cbor::Tag(2, cbor::bytes({0, 0, 1, 2})), cbor::Integer{false, 0x102}},
        {cbor::Tag(2, cbor::bytes(Bytes(8, 0xff))), cbor::Integer{false, kU64Max}},
        {cbor::Tag(2, cbor::bytes({0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})),
         cbor::Integer{false, kU64Max}},
        {cbor::Tag(3, cbor::bytes({5})), cbor::Integer{true, 5}},
        {cbor::Tag(2, cbor::bytes({1, 0, 0, 0, 0, 0, 0, 0, 0})), std::nullopt},  // 2^64
        {cbor::Tag(4, cbor::bytes({5})), std::nullopt},
        {cbor::Tag(2, cbor::Unsigned{5}), std::nullopt},
        {cbor::Tag(1, cbor::Unsigned{5}), std::nullopt},
        {cbor::Float{1.0}, std::nullopt},
        {cbor::text("1"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cbor::to_integer(c.value), c.integer) << cbor::diagnostic(c.value);
    }
    constexpr auto kI64Min = std::numeric_limits<std::int64_t>::min();
    constexpr auto kI64Max = std::numeric_limits<std::int64_t>::max();
    // -1 - (2^63 - 1) is exactly -2^63, the lowest signed value, and an argument one higher no
    // longer fits. On the positive side 2^63 is already too large.
    EXPECT_EQ((cbor::Integer{true, static_cast<std::uint64_t>(kI64Max)}).to_signed(), kI64Min);
    EXPECT_EQ((cbor::Integer{true, static_cast<std::uint64_t>(kI64Max) + 1}).to_signed(),
              std::nullopt);
    EXPECT_EQ((cbor::Integer{false, static_cast<std::uint64_t>(kI64Max) + 1}).to_signed(),
              std::nullopt);
    EXPECT_EQ((cbor::Integer{false, kU64Max}).to_unsigned(), kU64Max);
    // With the sign set, argument 0 is -1, which has no unsigned form.
    EXPECT_EQ((cbor::Integer{true, 0}).to_unsigned(), std::nullopt);
}

TEST(CborCodec, ShowsValuesInDiagnosticAndReaderWords) {
    const struct {
        cbor::Value value;
        const char* diagnostic;
        const char* unexpected;
    } cases[] = {
        {cbor::Unsigned{7}, "7", "integer `7`"},
        {cbor::integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808",
         "integer `-9223372036854775808`"},
        {cbor::Negative{1ull << 63}, "-9223372036854775809", "large integer"},
        {cbor::Negative{kU64Max}, "-18446744073709551616", "large integer"},
        {cbor::bytes({0xde, 0xad}), "h'dead'", "byte array"},
        {cbor::text("a\"\n\x01"), "\"a\\\"\\n\\u0001\"", "string \"a\\\"\\n\\u0001\""},
        {cbor::Array{cbor::Unsigned{1}, cbor::Array{}}, "[1, []]", "sequence"},
        {cbor::Map{{cbor::Unsigned{1}, cbor::text("x")}}, "{1: \"x\"}", "map"},
        {cbor::Tag(2, cbor::bytes({1})), "2(h'01')", "tag"},
        {false, "false", "boolean `false`"},
        {cbor::Null{}, "null", "null"},
        {cbor::Simple{cbor::kUndefined}, "undefined", "simple value"},
        {cbor::Simple{255}, "simple(255)", "simple value"},
        {cbor::Float{-4.0}, "-4.0", "floating point `-4.0`"},
        {cbor::Float{1.0e300}, "1.0e+300", "floating point `1.0e+300`"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cbor::diagnostic(c.value), c.diagnostic);
        EXPECT_EQ(cbor::unexpected(c.value), c.unexpected);
    }
}

}  // namespace
