/*
 * Checks two variable-length integer formats, CompactSize and LEB128, by writing values, comparing
 * the bytes and reading them back. Writers append to a buffer. Readers take a span by reference
 * and move it past the value on success, but leave it where it was on failure, so the tests check
 * the remaining size as well as the result. The formats differ in strictness: CompactSize refuses
 * a longer form than needed, while LEB128 accepts one as long as it fits the width asked for.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"
#include "platform/codec/src/compact_size.h"
#include "platform/codec/src/leb128.h"

namespace {

using base::Bytes;
using codec::Error;
using Kind = codec::Error::Kind;

// The text must be valid hex, as the result is used without a check.
Bytes h(std::string_view text) {
    return *base::from_hex(text);
}

TEST(CompactSize, ShortestFormsAtEveryBoundary) {
    struct Case {
        std::uint64_t value;
        const char* encoding;
    };
    // Values up to fc are a single byte. Above that a prefix of fd, fe or ff announces 2, 4 or 8
    // bytes, lowest first, so 0xfd becomes fd fd 00. The rows sit on both sides of each change in
    // length.
    const Case cases[] = {
        {0, "00"},
        {0xfc, "fc"},
        {0xfd, "fdfd00"},
        {0xffff, "fdffff"},
        {0x10000, "fe00000100"},
        {0xffffffff, "feffffffff"},
        {0x100000000, "ff0000000001000000"},
        {0xffffffffffffffff, "ffffffffffffffffff"},
    };
    for (const auto& c : cases) {
        // The byte already in the buffer shows that writing appends; it is taken off again when
        // the length is compared.
        Bytes out{0xaa};
        codec::write_compact_size(out, c.value);
        EXPECT_EQ(base::to_hex(out), std::string("aa") + c.encoding) << c.value;
        EXPECT_EQ(codec::compact_size_length(c.value), out.size() - 1);

        // Reading consumes exactly the value and leaves what follows.
        Bytes stream = h(c.encoding);
        // Added before the span is taken, because growing the vector may move its storage.
        stream.push_back(0x5a);
        base::ByteSpan input(stream);
        EXPECT_EQ(codec::read_compact_size(input), c.value);
        ASSERT_EQ(input.size(), 1u);
        EXPECT_EQ(input[0], 0x5a);
    }
}

TEST(CompactSize, RefusesLongerFormsAndCutValues) {
    struct Case {
        const char* bytes;
        Kind kind;
    };
    // fdfc00 holds 0xfc, which fits one byte, and feffff0000 holds 0xffff, which fits the fd form.
    // Cut rows must report the end of input even where the bytes present are zeros, as in fd00.
    const Case cases[] = {
        {"fd0000", Kind::NonMinimal},
        {"fdfc00", Kind::NonMinimal},
        {"feffff0000", Kind::NonMinimal},
        {"fe00000000", Kind::NonMinimal},
        {"ffffffffff00000000", Kind::NonMinimal},
        {"ff0000000000000000", Kind::NonMinimal},
        {"", Kind::UnexpectedEnd},
        {"fd", Kind::UnexpectedEnd},
        {"fd00", Kind::UnexpectedEnd},
        {"fe000001", Kind::UnexpectedEnd},
        {"ff00000000010000", Kind::UnexpectedEnd},
    };
    for (const auto& c : cases) {
        const Bytes bytes = h(c.bytes);
        base::ByteSpan input(bytes);
        const auto value = codec::read_compact_size(input);
        ASSERT_FALSE(value) << c.bytes;
        EXPECT_EQ(value.error().kind, c.kind) << c.bytes;
        EXPECT_EQ(input.size(), bytes.size()) << "input must stay unread on failure";
    }
    EXPECT_EQ(Error{Kind::NonMinimal}.what(), "non-minimal varint");
}

TEST(Leb128, WritesShortestForm) {
    struct Case {
        std::uint64_t value;
        const char* encoding;
    };
    // Seven bits per byte, lowest group first, with the top bit set while more follow. 300 is 2 *
    // 128 + 44, so it becomes ac (44 with the top bit) and 02.
    const Case cases[] = {
        {0, "00"},
        {1, "01"},
        {127, "7f"},
        {128, "8001"},
        {300, "ac02"},
        {16384, "808001"},
        {0xffffffff, "ffffffff0f"},
        {0xffffffffffffffff, "ffffffffffffffffff01"},
    };
    for (const auto& c : cases) {
        Bytes out;
        codec::write_leb128(out, c.value);
        EXPECT_EQ(base::to_hex(out), c.encoding) << c.value;
        base::ByteSpan input(out);
        EXPECT_EQ(codec::read_leb128<std::uint64_t>(input), c.value);
        EXPECT_TRUE(input.empty());
    }
}

// Longer forms than needed are read as long as the value fits its type.
TEST(Leb128, ReadsWithinTheWidthOfItsType) {
    // The kind counts just for rows without a value, and the bytes left just for rows with one.
    struct Case {
        const char* bytes;
        unsigned bits;
        std::optional<std::uint64_t> value;
        Kind kind = Kind::Overflow;
        std::size_t left = 0;
    };
    // At 32 bits four bytes carry 28, so the fifth may add four bits, at most 0f, and a sixth is
    // refused even when it is zero. At 64 bits nine bytes carry 63, leaving one bit for the tenth.
    // At 8 bits ff01 is 127 + 128 = 255, while 8002 is 256 and overflows. In 2a07 the first byte
    // has its top bit clear, so reading stops at 42 and leaves 07.
    const Case cases[] = {
        {"8000", 32, 0},
        {"8080808000", 32, 0},
        {"ffffffff0f", 32, 0xffffffff},
        {"ffffffff10", 32, std::nullopt, Kind::Overflow},    // fifth byte above 15
        {"808080808000", 32, std::nullopt, Kind::Overflow},  // sixth byte
        {"ffffffffffffffffff01", 64, 0xffffffffffffffff},
        {"ffffffffffffffffff02", 64, std::nullopt, Kind::Overflow},
        {"8080808080808080808000", 64, std::nullopt, Kind::Overflow},
        {"ff01", 8, 255},
        {"8002", 8, std::nullopt, Kind::Overflow},
        {"ffff03", 16, 0xffff},
        {"", 32, std::nullopt, Kind::UnexpectedEnd},
        {"80", 32, std::nullopt, Kind::UnexpectedEnd},
        {"ffffffff", 32, std::nullopt, Kind::UnexpectedEnd},
        {"2a07", 32, 42, Kind::Overflow, 1},
    };
    for (const auto& c : cases) {
        const Bytes bytes = h(c.bytes);
        base::ByteSpan input(bytes);
        const auto value = codec::read_leb128(input, c.bits);
        if (c.value) {
            ASSERT_TRUE(value) << c.bytes;
            EXPECT_EQ(*value, *c.value) << c.bytes;
            EXPECT_EQ(input.size(), c.left) << c.bytes;
        } else {
            ASSERT_FALSE(value) << c.bytes;
            EXPECT_EQ(value.error().kind, c.kind) << c.bytes;
            // A failed read leaves the span at its full size, even when the fault lies in the last
            // byte.
            EXPECT_EQ(input.size(), bytes.size()) << c.bytes;
        }
    }
    const Bytes u32_max = h("ffffffff0f");
    base::ByteSpan input(u32_max);
    // Here the width comes from the type instead of an argument, and the largest 32-bit value
    // still fits.
    EXPECT_EQ(codec::read_leb128<std::uint32_t>(input), 0xffffffffu);
}

}  // namespace
