// The JSON forms, checks and debug texts of the shared value types.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codec/src/json/codec.h"
#include "velmarin_types/src/asset_precision.h"
#include "velmarin_types/src/duration_ms.h"
#include "velmarin_types/src/fee_rate.h"
#include "velmarin_types/src/hex_encoded.h"
#include "velmarin_types/src/normal_float.h"
#include "velmarin_types/src/timestamp_ms.h"

namespace velmarin_types {
namespace {

using asset_precision::AssetPrecision;
using duration_ms::DurationMs;
using fee_rate::FeeRateSats;
using normal_float::NormalFloat;
using timestamp_ms::TimestampMs;

// The debug text of what `text` reads as, or the full error text.
template <class T>
std::string outcome(std::string_view text) {
    // Both results become text, so the tables pin the exact wording of errors, including the line
    // and column that the reader adds.
    auto value = codec::json::read<T>(text);
    return value ? codec::json::debug_text(*value) : value.error().what();
}

struct ReadCase {
    // Each outcome<T> has this same signature whatever T is, which lets rows for different types
    // share one table.
    std::string (*read)(std::string_view);
    std::string_view text;
    std::string expected;
};

TEST(ValueTypes, ReadAcceptedValuesAndRefuseOthersWithTheirTexts) {
    // The rows sit on the edges of each type. 18446744073709551615 is the largest 64-bit unsigned
    // value, and one more is refused. "1e3" is whole but written as a float, so an integer type
    // refuses it. For AssetPrecision, 9 and 255 fit in u8 and fail the limit of 8, while 256
    // already fails as u8. 2.2250738585072014e-308 is the smallest normal double; 1e-310 lies
    // below it, so NormalFloat refuses what FeeRateSats accepts. The refusal spells it out as 309
    // zeros and a 1 after the point.
    const ReadCase cases[] = {
        {outcome<TimestampMs>, "0", "TimestampMs(0)"},
        {outcome<TimestampMs>, "18446744073709551615", "TimestampMs(18446744073709551615)"},
        {outcome<TimestampMs>, "-1",
         "invalid value: integer `-1`, expected u64 at line 1 column 2"},
        {outcome<TimestampMs>, "1.5",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 3"},
        {outcome<TimestampMs>, "1e3",
         "invalid type: floating point `1000.0`, expected u64 at line 1 column 3"},
        {outcome<TimestampMs>, R"("5")",
         R"(invalid type: string "5", expected u64 at line 1 column 3)"},
        {outcome<TimestampMs>, "18446744073709551616",
         "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 20"},
        {outcome<DurationMs>, "60000", "DurationMs(60000)"},
        {outcome<DurationMs>, "-5", "invalid value: integer `-5`, expected u64 at line 1 column 2"},

        {outcome<AssetPrecision>, "0", "AssetPrecision(0)"},
        {outcome<AssetPrecision>, "8", "AssetPrecision(8)"},
        {outcome<AssetPrecision>, "9",
         "asset precision value is out of range: 9, can't be more than 8 at line 1 column 1"},
        {outcome<AssetPrecision>, "255",
         "asset precision value is out of range: 255, can't be more than 8 at line 1 column 3"},
        {outcome<AssetPrecision>, "256",
         "invalid value: integer `256`, expected u8 at line 1 column 3"},
        {outcome<AssetPrecision>, "-1",
         "invalid value: integer `-1`, expected u8 at line 1 column 2"},
        {outcome<AssetPrecision>, "2.0",
         "invalid type: floating point `2.0`, expected u8 at line 1 column 3"},

        {outcome<NormalFloat>, "0", "NormalFloat(0.0)"},
        {outcome<NormalFloat>, "-0.0", "NormalFloat(-0.0)"},
        {outcome<NormalFloat>, "5", "NormalFloat(5.0)"},
        {outcome<NormalFloat>, "1e-300", "NormalFloat(1e-300)"},
        {outcome<NormalFloat>, "2.2250738585072014e-308", "NormalFloat(2.2250738585072014e-308)"},
        {outcome<NormalFloat>, "1.7976931348623157e308", "NormalFloat(1.7976931348623157e308)"},
        {outcome<NormalFloat>, "1e-310",
         "invalid float value: 0." + std::string(309, '0') + "1 at line 1 column 6"},
        {outcome<NormalFloat>, "-5e-324",
         "invalid float value: -0." + std::string(323, '0') + "5 at line 1 column 7"},
        {outcome<NormalFloat>, R"("1")",
         R"(invalid type: string "1", expected f64 at line 1 column 3)"},

        {outcome<FeeRateSats>, "1e-310", "FeeRateSats(1e-310)"},
        {outcome<FeeRateSats>, "-3", "FeeRateSats(-3.0)"},
        {outcome<FeeRateSats>, "0.1", "FeeRateSats(0.1)"},
        {outcome<FeeRateSats>, "null", "invalid type: null, expected f64 at line 1 column 4"},

        // Optional fields of these types: null is absent.
        {outcome<std::optional<AssetPrecision>>, "null", "None"},
        {outcome<std::optional<TimestampMs>>, "7", "Some(TimestampMs(7))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.read(c.text), c.expected) << c.text;
    }
}

TEST(ValueTypes, RefuseValuesOutsideTheirRangeWhenBuiltInCode) {
    // 8 is the largest accepted precision and 9 the first refused, so this pair fixes the limit.
    EXPECT_EQ(AssetPrecision::try_from(8)->value(), 8);
    ASSERT_FALSE(AssetPrecision::try_from(9).has_value());
    EXPECT_EQ(AssetPrecision::try_from(9).error().what(),
              "asset precision value is out of range: 9, can't be more than 8");

    // One value of each kind that is neither zero nor normal: the smallest subnormal, both
    // infinities and NaN.
    const double refused[] = {
        std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (double value : refused) {
        EXPECT_FALSE(NormalFloat::try_from(value).has_value()) << value;
    }
    EXPECT_EQ(NormalFloat::try_from(std::numeric_limits<double>::infinity()).error().what(),
              "invalid float value: inf");
    // numeric_limits<double>::min() is the smallest positive normal number, not the most negative
    // one, so it marks the lower edge of what is accepted.
    const double accepted[] = {0.0, -0.0, std::numeric_limits<double>::min(), -1.5, 1e308};
    for (double value : accepted) {
        // 0.0 and -0.0 compare equal here; the sign of a zero is pinned by the "NormalFloat(-0.0)"
        // row of the read table.
        EXPECT_EQ(NormalFloat::try_from(value)->value(), value);
    }
}

TEST(ValueTypes, WriteAsTheWrappedValue) {
    using codec::json::write;
    // The largest value shows that the integer doesn't pass through a double, which would round it
    // to 18446744073709551616.
    EXPECT_EQ(write(TimestampMs{18446744073709551615u}), "18446744073709551615");
    EXPECT_EQ(write(DurationMs{0}), "0");
    EXPECT_EQ(write(*AssetPrecision::try_from(8)), "8");
    EXPECT_EQ(write(*NormalFloat::try_from(0.1)), "0.1");
    // The integer 5 is converted to a double first, and a whole double keeps its ".0" when
    // written.
    EXPECT_EQ(write(*NormalFloat::try_from(5)), "5.0");
    EXPECT_EQ(write(FeeRateSats{1e-310}), "1e-310");
    // JSON has no NaN, so null is written. Reading null back as a FeeRateSats is refused, as the
    // read table shows, so this value doesn't survive a round trip.
    EXPECT_EQ(write(FeeRateSats{std::nan("")}), "null");
    // Read back to the same 64-bit value.
    for (double value : {0.1, 1.0 / 3, 123456.789e-20, -2.5e300}) {
        auto back = codec::json::read<NormalFloat>(write(*NormalFloat::try_from(value)));
        ASSERT_TRUE(back.has_value());
        // Exact equality is intended: the written digits must identify the same double, also for
        // 1.0 / 3, which has no finite decimal form.
        EXPECT_EQ(back->value(), value);
    }
}

// A stand-in for a transaction: its consensus encoding is its bytes.
struct FakeTransaction {
    base::Bytes bytes;
};
// The hex_encoded header can't name this test type, so the overload has to be found by
// argument-dependent lookup. Keep it in the same namespace as FakeTransaction.
base::Bytes consensus_encode(const FakeTransaction& tx) {
    return tx.bytes;
}

// Holds the wrapper both as a direct field and as a vector element, so the test covers the two
// ways it can be nested.
struct Broadcast {
    hex_encoded::HexEncoded<FakeTransaction> tx;
    std::vector<hex_encoded::HexEncoded<FakeTransaction>> more;
};
// The order of the fields here is the order in the written object, which the test compares as
// exact text.
constexpr auto json_record(const Broadcast*) {
    using codec::json::field;
    return codec::json::record<Broadcast>("Broadcast", field("tx", &Broadcast::tx),
                                          field("more", &Broadcast::more));
}

TEST(ValueTypes, WriteConsensusEncodingsAsLowerCaseHex) {
    // Each byte becomes two digits: 0x02 keeps its leading zero, 0x00 doesn't end the text and
    // 0xFF comes out as "ff". The one element of the vector has no bytes and is written as an
    // empty string, not left out.
    Broadcast b{{FakeTransaction{{0x02, 0x00, 0xab, 0xFF}}}, {{FakeTransaction{}}}};
    EXPECT_EQ(codec::json::write(b), R"({"tx":"0200abff","more":[""]})");
}

}  // namespace
}  // namespace velmarin_types
