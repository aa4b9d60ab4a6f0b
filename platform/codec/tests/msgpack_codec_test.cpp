/*
 * Fixes the MessagePack bytes for each kind of value and checks how decoding treats complete,
 * truncated, oversized and deeply nested input. Inputs and expected bytes are written as hex text,
 * which the helpers convert. Most encoding cases go through one shared routine that checks both
 * directions, so encoder and decoder have to agree on width, order and signedness. Inputs that do
 * not survive a round trip unchanged, such as integers in wider encodings than needed, are decoded
 * on their own instead.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/base/src/hex.h"
#include "platform/codec/src/msgpack/decode.h"
#include "platform/codec/src/msgpack/encode.h"
#include "platform/codec/src/msgpack/unexpected.h"
#include "platform/codec/src/msgpack/value.h"

namespace {

namespace mp = codec::msgpack;
using base::Bytes;

Bytes hex(std::string_view text) {
    return base::from_hex(text).value();
}

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

struct Case {
    mp::Value value;
    std::string hex;
};

// Each value encodes to exactly `hex`, and `hex` reads back as the same value, class included.
void expect_both_ways(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(base::to_hex(mp::encode(c.value)), c.hex);
        const auto decoded = mp::decode(hex(c.hex));
        // Guards the dereference below. A failed ASSERT returns from this helper alone: the
        // remaining cases are skipped, but the calling test carries on.
        ASSERT_TRUE(decoded.has_value()) << c.hex;
        EXPECT_EQ(*decoded, c.value) << c.hex;
    }
}

TEST(MsgpackCodec, UnsignedIntegersTakeTheShortestWidthAtEveryBoundary) {
    // Each pair of neighbours straddles a change of width. 127 is its own single byte, 128 needs
    // the cc marker and one byte, and 256 needs cd and two bytes, high byte first (0100).
    expect_both_ways({
        {mp::UInt{0}, "00"},
        {mp::UInt{127}, "7f"},
        {mp::UInt{128}, "cc80"},
        {mp::UInt{255}, "ccff"},
        {mp::UInt{256}, "cd0100"},
        {mp::UInt{65535}, "cdffff"},
        {mp::UInt{65536}, "ce00010000"},
        {mp::UInt{4294967295}, "ceffffffff"},
        {mp::UInt{4294967296}, "cf0000000100000000"},
        {mp::UInt{std::numeric_limits<std::uint64_t>::max()}, "cfffffffffffffffff"},
    });
}

TEST(MsgpackCodec, SignedIntegersStaySignedAtEveryBoundary) {
    // Negative values are two's complement. -32 still fits in one byte as e0, while -33 takes d0
    // and df, since 0xdf is 223 and 223 - 256 = -33. Int 128 needs two bytes because d080 already
    // means -128.
    expect_both_ways({
        {mp::Int{-1}, "ff"},
        {mp::Int{-32}, "e0"},
        {mp::Int{-33}, "d0df"},
        {mp::Int{-128}, "d080"},
        {mp::Int{-129}, "d1ff7f"},
        {mp::Int{-32768}, "d18000"},
        {mp::Int{-32769}, "d2ffff7fff"},
        {mp::Int{std::numeric_limits<std::int32_t>::min()}, "d280000000"},
        {mp::Int{std::int64_t{std::numeric_limits<std::int32_t>::min()} - 1}, "d3ffffffff7fffffff"},
        {mp::Int{std::numeric_limits<std::int64_t>::min()}, "d38000000000000000"},
        // Non-negative values written in a signed encoding keep it, so a reader that refuses a
        // signed map key sees the same after a value has been decoded and written again.
        {mp::Int{0}, "d000"},
        {mp::Int{5}, "d005"},
        {mp::Int{127}, "d07f"},
        {mp::Int{128}, "d10080"},
        {mp::Int{32767}, "d17fff"},
        {mp::Int{32768}, "d200008000"},
        {mp::Int{std::numeric_limits<std::int64_t>::max()}, "d37fffffffffffffff"},
    });
}

TEST(MsgpackCodec, WiderEncodingsOfSmallIntegersReadAsTheirValue) {
    // The marker decides the class, so d3 with the value 5 reads as Int while cc05 reads as UInt.
    // These cases run in one direction because the encoder would pick a shorter form: Int 5 is
    // written as d005.
    const struct {
        const char* hex;
        mp::Value value;
    } cases[] = {
        {"cc05", mp::UInt{5}},
        {"cf0000000000000005", mp::UInt{5}},
        {"d30000000000000005", mp::Int{5}},
        {"d1ffff", mp::Int{-1}},
    };
    for (const auto& c : cases) EXPECT_EQ(*mp::decode(hex(c.hex)), c.value) << c.hex;
}

TEST(MsgpackCodec, OtherKindsTakeTheirShortestHeaders) {
    // The sizes sit at the edges of the header forms. 31 bytes fit in the single str header byte
    // bf, 32 need d9 and a length byte, 256 need two length bytes and 65536 need four.
    const std::string s31(31, 'x'), s32(32, 'x'), s256(256, 'x'), s65536(65536, 'x');
    const Bytes b255(255, 7), b256(256, 7), b65536(65536, 7);
    const auto str_hex = [](std::string_view header, const std::string& s) {
        return std::string(header) + base::to_hex(base::to_bytes(s));
    };
    // Ext payloads of 1, 4 and 16 bytes have headers that imply the size, so d4 is followed
    // directly by the type. Sizes 0 and 3 use c7, then the length, then the type: c70303010203 is
    // length 3, type 3 and the bytes 1, 2, 3.
    expect_both_ways({
        {mp::Nil{}, "c0"},
        {false, "c2"},
        {true, "c3"},
        {mp::Float32{1.5f}, "ca3fc00000"},
        {mp::Float64{1.5}, "cb3ff8000000000000"},
        {mp::str(""), "a0"},
        {mp::str(s31), str_hex("bf", s31)},
        {mp::str(s32), str_hex("d920", s32)},
        {mp::str(s256), str_hex("da0100", s256)},
        {mp::str(s65536), str_hex("db00010000", s65536)},
        {mp::Bin{{}}, "c400"},
        {mp::Bin{b255}, "c4ff" + base::to_hex(b255)},
        {mp::Bin{b256}, "c50100" + base::to_hex(b256)},
        {mp::Bin{b65536}, "c600010000" + base::to_hex(b65536)},
        {mp::Ext{1, {0xaa}}, "d401aa"},
        {mp::Ext{-1, Bytes(4, 0)}, "d6ff00000000"},
        {mp::Ext{2, Bytes(16, 0)}, "d802" + std::string(32, '0')},
        {mp::Ext{3, {}}, "c70003"},
        {mp::Ext{3, {1, 2, 3}}, "c70303010203"},
        {mp::Ext{3, Bytes(256, 0)}, "c8010003" + std::string(512, '0')},
        {mp::Array{}, "90"},
        {mp::Array(15, mp::UInt{1}), "9f" + repeat("01", 15)},
        {mp::Array(16, mp::UInt{1}), "dc0010" + repeat("01", 16)},
        {mp::Array(65536, mp::Nil{}), "dd00010000" + repeat("c0", 65536)},
        {mp::Map{}, "80"},
        {mp::Map(15, {mp::UInt{1}, mp::Nil{}}), "8f" + repeat("01c0", 15)},
        {mp::Map(16, {mp::UInt{1}, mp::Nil{}}), "de0010" + repeat("01c0", 16)},
        {mp::Map(65536, {mp::UInt{1}, mp::Nil{}}), "df00010000" + repeat("01c0", 65536)},
    });
}

TEST(MsgpackCodec, MapsKeepOrderDuplicatesAndKeysOfAnyType) {
    // {"b": 1, "a": 2, "b": 3, 0: nil, -1 (signed): [], [1]: {}, nil: true}
    const mp::Value map = mp::Map{
        {mp::str("b"), mp::UInt{1}}, {mp::str("a"), mp::UInt{2}},
        {mp::str("b"), mp::UInt{3}}, {mp::UInt{0}, mp::Nil{}},
        {mp::Int{-1}, mp::Array{}},  {mp::Array{mp::UInt{1}}, mp::Map{}},
        {mp::Nil{}, true},
    };
    expect_both_ways({{map, "87a16201a16102a1620300c0ff90910180c0c3"}});
}

TEST(MsgpackCodec, StrKeepsBytesThatAreNotUtf8) {
    // Readers decide what a str that is not text means; the value must carry it unchanged.
    expect_both_ways({{mp::str("\xff\xfe"), "a2fffe"}});
}

TEST(MsgpackCodec, ReadsOneValueAndIgnoresWhatFollows) {
    // The literal is split where the value ends: 93 and its three elements make the 4 consumed
    // bytes.
    const auto bytes =
        hex("93010203"
            "c0ffee");
    const auto decoded = mp::decode_prefix(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->consumed, 4u);
    EXPECT_EQ(decoded->value, (mp::Array{mp::UInt{1}, mp::UInt{2}, mp::UInt{3}}));
    // decode drops trailing bytes without an error, so a caller that must detect them needs
    // decode_prefix and its consumed count.
    EXPECT_EQ(*mp::decode(bytes), decoded->value);
}

TEST(MsgpackCodec, RefusesTruncatedAndReservedInput) {
    // An empty error marks input that must decode. Those entries are complete counterparts of
    // truncated ones: a3616263 holds the three bytes it declares, while a5616263 declares five. A
    // map needs a value for each key, so 8101 is cut short too.
    const struct {
        const char* hex;
        std::string_view error;
    } cases[] = {
        {"", mp::kUnexpectedEnd},
        {"cd01", mp::kUnexpectedEnd},
        {"cf00000000000000", mp::kUnexpectedEnd},
        {"a3616263", ""},
        {"a5616263", mp::kUnexpectedEnd},
        {"c403aabb", mp::kUnexpectedEnd},
        {"d401", mp::kUnexpectedEnd},
        {"c70101", mp::kUnexpectedEnd},
        {"920101", ""},
        {"9301", mp::kUnexpectedEnd},
        {"820101", mp::kUnexpectedEnd},
        {"8101", mp::kUnexpectedEnd},
        {"c1", "invalid marker 0xc1"},
        {"93c1", "invalid marker 0xc1"},
    };
    for (const auto& c : cases) {
        const auto decoded = mp::decode(hex(c.hex));
        if (c.error.empty()) {
            EXPECT_TRUE(decoded.has_value()) << c.hex;
        } else {
            ASSERT_FALSE(decoded.has_value()) << c.hex;
            EXPECT_EQ(decoded.error().message, c.error) << c.hex;
        }
    }
}

TEST(MsgpackCodec, HugeDeclaredLengthsFailWithoutWaitingOrAllocating) {
    // Each announces about 4 GiB (or 4 G elements) over a handful of bytes present.
    for (const char* h :
         {"dbffffffff61", "c6ffffffff00", "c9ffffffff01", "ddffffffff01", "dfffffffff0101"}) {
        // The declared count is 4294967295 while one or two bytes follow, and the error must match
        // that of ordinary truncation.
        const auto decoded = mp::decode(hex(h));
        ASSERT_FALSE(decoded.has_value()) << h;
        EXPECT_EQ(decoded.error().message, mp::kUnexpectedEnd) << h;
    }
}

// `levels` arrays nested in each other (or maps keyed by nil, when `maps`).
Bytes nested(std::size_t levels, bool maps) {
    Bytes out;
    for (std::size_t i = 0; i < levels; ++i) {
        // Both markers announce a single entry. For maps the nil key comes first, so the next
        // level is the value: two levels give 81 c0 81 c0 01. The closing 01 completes the input,
        // leaving depth as the reason for a refusal.
        out.push_back(maps ? 0x81 : 0x91);
        if (maps) out.push_back(0xc0);
    }
    out.push_back(0x01);
    return out;
}

TEST(MsgpackCodec, DepthLimitIs1023ArraysOrMaps) {
    for (const bool maps : {false, true}) {
        EXPECT_TRUE(mp::decode(nested(mp::kMaxDepth, maps)).has_value()) << maps;
        const auto too_deep = mp::decode(nested(mp::kMaxDepth + 1, maps));
        ASSERT_FALSE(too_deep.has_value()) << maps;
        EXPECT_EQ(too_deep.error().message, "depth limit exceeded");
    }
    // The checks above follow the constant wherever it moves; this one pins its number.
    EXPECT_EQ(mp::kMaxDepth, 1023u);
    // A map key counts as one level deeper, like a value.
    Bytes key_nesting = nested(mp::kMaxDepth - 1, false);
    // Replaces the innermost 01 with a map whose key is an array. The 1022 arrays plus the map
    // reach the limit of 1023, and the key array is level 1024.
    key_nesting.pop_back();
    for (const auto b : hex("8191c0c0")) key_nesting.push_back(b);
    EXPECT_EQ(mp::decode(key_nesting).error().message, "depth limit exceeded");
}

TEST(MsgpackCodec, DescribesWhatWasFoundInTheReadersWords) {
    // Both integer classes share one wording, and a whole float keeps its .0 so that it cannot be
    // taken for an integer. The Float32 case must print 1.1, not the longer digits that 1.1f shows
    // once widened to double.
    const struct {
        mp::Value value;
        const char* text;
    } cases[] = {
        {mp::Nil{}, "unit value"},
        {true, "boolean `true`"},
        {mp::UInt{18446744073709551615u}, "integer `18446744073709551615`"},
        {mp::Int{-5}, "integer `-5`"},
        {mp::Float64{2.5}, "floating point `2.5`"},
        {mp::Float32{1.1f}, "floating point `1.1`"},
        {mp::Float64{5}, "floating point `5.0`"},
        {mp::str("a\"b"), "string \"a\\\"b\""},
        {mp::Bin{{1}}, "byte array"},
        {mp::Ext{1, {}}, "newtype struct"},
        {mp::Array{}, "sequence"},
        {mp::Map{}, "map"},
    };
    for (const auto& c : cases) EXPECT_EQ(mp::unexpected(c.value), c.text);
}

}  // namespace
