/*
 * Checks the compact encoding in both directions: values must give exact bytes and read back
 * equal, and malformed bytes must give one particular error. The local types plug into the codec
 * in three ways: records and enums through an overload that takes a pointer to the type, Even
 * through its own Codec specialization. They are combined in Sample and in the variant Choice, so
 * that one value passes through most of the forms. Encodings are written as hex, and integers
 * wider than a byte are varints with the low seven bits first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/codec/src/compact/codec.h"

namespace {

using base::Bytes;
using codec::compact::Error;
using Kind = codec::compact::Error::Kind;

Bytes h(std::string_view text) {
    return *base::from_hex(text);
}

// A value type without a default: records holding one are still read.
class Even {
public:
    // The one way to make an Even from a number. The constructor is private, so an odd number
    // cannot get into an object.
    static std::optional<Even> of(std::uint32_t n) {
        if (n % 2 != 0) return std::nullopt;
        return Even(n);
    }
    std::uint32_t value() const { return value_; }
    friend bool operator==(const Even&, const Even&) = default;

private:
    explicit Even(std::uint32_t n) : value_(n) {}
    std::uint32_t value_;
};

enum class Colour { Red, Green, Blue };
// The 3 is the number of enumerators, so indexes 0 to 2 are read and 3 is refused. It has to grow
// together with Colour, whose values must run from 0 without gaps.
constexpr auto compact_enum(const Colour*) {
    return codec::compact::enumeration<Colour>(3);
}

struct Sample {
    bool flag = false;
    std::string name;
    // Even has no default constructor, so neither has Sample: a reader cannot start from an empty
    // record and fill it in.
    Even even;
    std::optional<std::uint64_t> amount;
    Colour colour = Colour::Red;
    friend bool operator==(const Sample&, const Sample&) = default;
};
// The order given here is the order of the bytes. Nothing in the encoding names a field, so
// swapping two entries changes the format.
constexpr auto compact_record(const Sample*) {
    return codec::compact::record(&Sample::flag, &Sample::name, &Sample::even, &Sample::amount,
                                  &Sample::colour);
}

// A record without fields takes no bytes at all; as a Choice it is the index byte 00 alone.
struct Unit {
    friend bool operator==(const Unit&, const Unit&) = default;
};
// With no member pointer to deduce the record type from, it has to be named.
constexpr auto compact_record(const Unit*) {
    return codec::compact::record<Unit>();
}
struct Tagged {
    std::uint16_t tag = 0;
    friend bool operator==(const Tagged&, const Tagged&) = default;
};
constexpr auto compact_record(const Tagged*) {
    return codec::compact::record(&Tagged::tag);
}
using Choice = std::variant<Unit, Tagged, Sample>;

}  // namespace

// A specialization has to stand in a namespace that encloses the template, so the unnamed
// namespace is closed before it and opened again after it. It must also come before the first use
// that needs it.
template <>
struct codec::compact::Codec<Even> {
    static constexpr bool kTakesBytes = true;
    static void write(base::Bytes& out, const Even& value) { write_value(out, value.value()); }
    static std::expected<Even, Error> read(Reader& r) {
        const auto n = VM_TRY(read_value<std::uint32_t>(r));
        // The bytes can hold any number, so the rule of Even is applied again on reading. In
        // 00000301 the flag and the empty name take one byte each, and then 3 is refused.
        auto even = Even::of(n);
        if (!even) return std::unexpected(Error::invalid_value("odd number"));
        return *even;
    }
};

namespace {

template <class T>
void expect_round_trip(const T& value, std::string_view encoding) {
    const Bytes bytes = codec::compact::encode(value);
    EXPECT_EQ(base::to_hex(bytes), encoding);
    // A byte after the value is left unread.
    Bytes stream = bytes;
    // The extra byte shows that reading stops at the end of the value: it must come back as the
    // whole of `rest`.
    stream.push_back(0x5a);
    auto decoded = codec::compact::decode_prefix<T>(stream);
    // A failed ASSERT leaves only this helper, so the test goes on with its next value.
    ASSERT_TRUE(decoded) << encoding << ": " << decoded.error().what();
    EXPECT_TRUE(decoded->value == value) << encoding;
    ASSERT_EQ(decoded->rest.size(), 1u) << encoding;
    EXPECT_EQ(decoded->rest[0], 0x5a);
}

TEST(CompactEncoding, WritesEachFormInItsShortestEncoding) {
    expect_round_trip(false, "00");
    expect_round_trip(true, "01");
    // One-byte integers are written raw, not as varints: 255 as a varint would be ff01, and -1 is
    // its two's complement byte instead of a zig-zag 01.
    expect_round_trip(std::uint8_t{0xff}, "ff");
    expect_round_trip(std::int8_t{-1}, "ff");
    expect_round_trip(std::uint16_t{0}, "00");
    expect_round_trip(std::uint32_t{127}, "7f");
    expect_round_trip(std::uint32_t{128}, "8001");
    // 300 is 2 * 128 + 44: the low part 0x2c with the continuation bit set gives ac, then 02
    // follows.
    expect_round_trip(std::uint32_t{300}, "ac02");
    // Four bytes carry 28 bits, so the fifth holds the top four: 0f.
    expect_round_trip(std::numeric_limits<std::uint32_t>::max(), "ffffffff0f");
    expect_round_trip(std::numeric_limits<std::uint64_t>::max(), "ffffffffffffffffff01");
    // Zig-zag: 0, -1, 1, -2 are 0, 1, 2, 3.
    expect_round_trip(std::int32_t{0}, "00");
    expect_round_trip(std::int32_t{-1}, "01");
    expect_round_trip(std::int32_t{1}, "02");
    // Zig-zag turns -64 into 127 and 64 into 128, so a single byte covers -64 to 63.
    expect_round_trip(std::int32_t{-64}, "7f");
    expect_round_trip(std::int32_t{64}, "8001");
    expect_round_trip(std::numeric_limits<std::int32_t>::min(), "ffffffff0f");
    expect_round_trip(std::numeric_limits<std::int64_t>::max(), "feffffffffffffffff01");
    expect_round_trip(std::numeric_limits<std::int64_t>::min(), "ffffffffffffffffff01");
    expect_round_trip(std::string(), "00");
    expect_round_trip(std::string("tron"), "0474726f6e");
    // The length prefix is a varint as well: 130 is 128 + 2, written 82 01.
    std::string long_text_hex = "8201";
    for (int k = 0; k < 130; ++k) long_text_hex += "61";
    expect_round_trip(std::string(130, 'a'), long_text_hex);
    expect_round_trip(Bytes{1, 2, 3}, "03010203");
    expect_round_trip(std::vector<std::uint32_t>{1, 300}, "0201ac02");
    // An option is 00, or 01 and the value, so an empty text that is present (0100) differs from
    // an absent one (00).
    expect_round_trip(std::optional<std::uint32_t>(), "00");
    expect_round_trip(std::optional<std::uint32_t>(5), "0105");
    expect_round_trip(std::optional<std::string>(""), "0100");
    // The size of a fixed array is part of its type, so no count is written.
    expect_round_trip(base::ByteArray<3>({7, 8, 9}), "070809");
    expect_round_trip(Colour::Blue, "02");
    expect_round_trip(Choice(Unit{}), "00");
    expect_round_trip(Choice(Tagged{300}), "01ac02");
    // In order: flag 01, name 02 6162, even 04, amount 01 ac02, colour 01.
    expect_round_trip(Sample{true, "ab", *Even::of(4), 300, Colour::Green},
                      "0102616204"
                      "01ac02"
                      "01");
    expect_round_trip(Choice(Sample{false, "", *Even::of(0), std::nullopt, Colour::Red}),
                      "020000000000");
}

TEST(CompactEncoding, ReadsLongerVarintsWhileTheValueFits) {
    struct Case {
        const char* bytes;
        std::uint64_t value;
    };
    // Padding groups of zero bits are accepted: ac8200 is 44 + 2 * 128 + 0 = 300. Five bytes are
    // the most a 32-bit value may take.
    const Case cases[] = {
        {"8000", 0}, {"808000", 0}, {"ac8200", 300}, {"ffffffff0f", 0xffffffff}, {"8080808000", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codec::compact::decode<std::uint32_t>(h(c.bytes)), c.value) << c.bytes;
    }
    // Enum indexes and variant indexes are varints too.
    EXPECT_EQ(codec::compact::decode<Colour>(h("8100")), Colour::Green);
    EXPECT_EQ(codec::compact::decode<Choice>(h("81000a")), Choice(Tagged{10}));
}

TEST(CompactEncoding, RefusesBadBytesWithTheirError) {
    struct Case {
        const char* what;
        std::expected<void, Error> (*decode)(base::ByteSpan);
        const char* bytes;
        // The number in an error is the width in bits for Overflow, and the value that was found
        // for flags, option tags and variant indexes.
        Error error;
    };
    auto as = []<class T>(std::type_identity<T>) {
        // Drops the decoded value and keeps the error, so that decoders of different types share
        // one signature. The plus sign turns the captureless lambda into the function pointer the
        // table holds.
        return +[](base::ByteSpan bytes) -> std::expected<void, Error> {
            auto value = codec::compact::decode<T>(bytes);
            if (!value) return std::unexpected(value.error());
            return {};
        };
    };
    const auto u32 = as(std::type_identity<std::uint32_t>{});
    const auto u16 = as(std::type_identity<std::uint16_t>{});
    const auto text = as(std::type_identity<std::string>{});
    const auto list = as(std::type_identity<std::vector<std::uint32_t>>{});
    const auto bytes = as(std::type_identity<Bytes>{});
    // In ffffffff10 the fifth byte would set bit 32, as 16 * 2^28 = 2^32. 808080808000 has the
    // value 0 but is refused for its sixth byte. A length or count larger than the input is
    // reported as an unexpected end.
    const Case cases[] = {
        {"empty u32", u32, "", {Kind::UnexpectedEnd}},
        {"u32 cut inside", u32, "80", {Kind::UnexpectedEnd}},
        {"u32 fifth byte above 15", u32, "ffffffff10", {Kind::Overflow, 32}},
        {"u32 of six bytes", u32, "808080808000", {Kind::Overflow, 32}},
        {"u16 of 65536", u16, "808004", {Kind::Overflow, 16}},
        {"flag 2", as(std::type_identity<bool>{}), "02", {Kind::InvalidFlag, 2}},
        {"option tag 2",
         as(std::type_identity<std::optional<std::uint32_t>>{}),
         "0205",
         {Kind::InvalidOptionTag, 2}},
        {"option cut",
         as(std::type_identity<std::optional<std::uint32_t>>{}),
         "01",
         {Kind::UnexpectedEnd}},
        {"text cut", text, "0461", {Kind::UnexpectedEnd}},
        {"text not UTF-8", text, "02c328", {Kind::InvalidUtf8}},
        {"text overlong UTF-8", text, "02c0af", {Kind::InvalidUtf8}},
        {"huge text length", text, "ffffffffffffffffff01", {Kind::UnexpectedEnd}},
        {"byte string cut", bytes, "0301", {Kind::UnexpectedEnd}},
        {"count past the bytes", list, "ffffffff0f01", {Kind::UnexpectedEnd}},
        {"element cut", list, "0201", {Kind::UnexpectedEnd}},
        {"fixed bytes cut",
         as(std::type_identity<base::ByteArray<3>>{}),
         "0708",
         {Kind::UnexpectedEnd}},
        {"enum index 3", as(std::type_identity<Colour>{}), "03", {Kind::InvalidVariant, 3}},
        {"variant index 3", as(std::type_identity<Choice>{}), "03", {Kind::InvalidVariant, 3}},
        {"variant index past u32",
         as(std::type_identity<Choice>{}),
         "8080808010",
         {Kind::Overflow, 32}},
        {"field refused by its type", as(std::type_identity<Sample>{}), "00000301",
         Error::invalid_value("odd number")},
        {"record cut after a field", as(std::type_identity<Sample>{}), "01", {Kind::UnexpectedEnd}},
    };
    for (const auto& c : cases) {
        const auto result = c.decode(h(c.bytes));
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), c.error) << c.what << ": " << result.error().what();
    }
}

TEST(CompactEncoding, ErrorTexts) {
    EXPECT_EQ(Error{Kind::UnexpectedEnd}.what(), "Hit the end of buffer, expected more data");
    // The extra parentheses keep the comma between the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((Error{Kind::Overflow, 32}).what(), "varint too long for a 32-bit integer");
    EXPECT_EQ((Error{Kind::InvalidFlag, 2}).what(), "invalid flag byte 2, expected 0 or 1");
    EXPECT_EQ((Error{Kind::InvalidOptionTag, 7}).what(), "invalid option tag 7, expected 0 or 1");
    EXPECT_EQ(Error{Kind::InvalidUtf8}.what(), "invalid UTF-8 in text");
    EXPECT_EQ((Error{Kind::InvalidVariant, 4}).what(), "invalid enum variant index 4");
    EXPECT_EQ(Error::invalid_value("odd number").what(), "odd number");
}

// The wrapper leaves no trace in the bytes: they are those of the plain text, a length of 4 and
// "pass".
TEST(CompactEncoding, SecretsStandAsTheirValue) {
    const base::Secret<std::string> secret(std::string("pass"));
    const Bytes bytes = codec::compact::encode(secret);
    EXPECT_EQ(base::to_hex(bytes), "0470617373");
    auto decoded = codec::compact::decode<base::Secret<std::string>>(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->expose(), "pass");
}

}  // namespace

namespace {

TEST(CompactEncodingDeathTest, WritingATextThatIsNotUtf8IsABrokenInvariant) {
    // The byte ff occurs nowhere in UTF-8. Reading such a text returns InvalidUtf8, while writing
    // it ends the process, since the caller is the one who must hold valid text.
    EXPECT_DEATH(codec::compact::encode(std::string("a\xff")), "must not fail");
}

}  // namespace
