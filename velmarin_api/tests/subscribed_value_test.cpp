// Subscribed values: the requests, the empty results and the pushed values.
#include "velmarin_api/src/subscribed_value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "velmarin_api/src/message.h"
#include "velmarin_api/tests/read_outcome.h"

namespace velmarin_api {
namespace {

using namespace velmarin_api::testing;

// Wraps the JSON of one value in the notification that carries it, so that values are read through
// the whole message path and error positions count from the start of the message. The tests around
// it go from the written subscribe and unsubscribe requests, over the mapping of each value to its
// type, to the pushed values and the empty results. Names link these steps: the name written in a
// request is also the variant name in the pushed value.
std::string pushed(std::string_view value) {
    return R"({"Notification":{"SubscribedValue":{"value":)" + std::string(value) + "}}}";
}

TEST(SubscribedValue, WritesTheValueToStartOrStopByItsName) {
    for (auto type : kSubscribedValueTypes) {
        // The expected requests are built from to_string, so the loop proves that both requests
        // use that name, but not what the name is.
        std::string name(to_string(type));
        EXPECT_EQ(write_request(RequestId{std::int64_t{8}},
                                Request::make<Method::SubscribeValue>(SubscribeValueRequest{type})),
                  R"({"Request":[{"Int":8},{"SubscribeValue":{"value":")" + name + R"("}}]})");
        EXPECT_EQ(write_request(RequestId{std::int64_t{8}}, Request::make<Method::UnsubscribeValue>(
                                                                UnsubscribeValueRequest{type})),
                  R"({"Request":[{"Int":8},{"UnsubscribeValue":{"value":")" + name + R"("}}]})");
    }
    // A literal pins one of the names independently of the loop. The second check shows that this
    // type is also the last one in the list the loop runs over.
    EXPECT_EQ(to_string(SubscribedValueType::PegOutFixedFeeVsize), "PegOutFixedFeeVsize");
    EXPECT_EQ(to_string(kSubscribedValueTypes.back()), "PegOutFixedFeeVsize");
}

TEST(SubscribedValue, MapsEachValueToTheTypeOfTheSameName) {
    struct Case {
        std::string_view value;
        SubscribedValueType type;
    };
    // Positions 7 and 8 are swapped between the two enumerations.
    const Case cases[] = {
        {R"({"PegInMinAmount":{"min_amount":1}})", SubscribedValueType::PegInMinAmount},
        {R"({"PegInWalletBalance":{"available":1}})", SubscribedValueType::PegInWalletBalance},
        {R"({"PegInFixedFee":{"fixed_fee":1}})", SubscribedValueType::PegInFixedFee},
        {R"({"PegInFeeRate":{"fee_rate":0.1}})", SubscribedValueType::PegInFeeRate},
        {R"({"PegOutMinAmount":{"min_amount":1}})", SubscribedValueType::PegOutMinAmount},
        {R"({"PegOutWalletBalance":{"available":1}})", SubscribedValueType::PegOutWalletBalance},
        {R"({"PegOutNextBlockFeeRate":{"fee_rate":1}})",
         SubscribedValueType::PegOutNextBlockFeeRate},
        {R"({"PegOutFixedFeeVsize":{"vsize":1}})", SubscribedValueType::PegOutFixedFeeVsize},
        {R"({"PegOutFeeRate":{"fee_rate":0.001}})", SubscribedValueType::PegOutFeeRate},
    };
    // Reads the bare value without a notification around it, since the mapping depends on nothing
    // else.
    for (const auto& c : cases) {
        auto value = codec::json::read<SubscribedValue>(c.value);
        ASSERT_TRUE(value) << value.error().what();
        EXPECT_EQ(type_of(*value), c.type) << c.value;
        // The type's name is the value's variant name.
        EXPECT_TRUE(c.value.starts_with("{\"" + std::string(to_string(c.type)) + "\""));
    }
    // Depends on the order of cases: entry 8 is PegOutFeeRate. It is alternative 8 of the variant
    // but number 7 in the enumeration, so the index cannot simply be cast to the type.
    auto fee_rate = codec::json::read<SubscribedValue>(cases[8].value);
    EXPECT_EQ(fee_rate->index(), 8u);
    EXPECT_EQ(static_cast<int>(type_of(*fee_rate)), 7);
}

TEST(SubscribedValue, ReadsEachValueBodyByItsFieldType) {
    struct Case {
        std::string value;
        std::string expected;  // the debug text of the value; with a needle, the error
        // Left empty for a value that is read successfully. For a refused one it is the part of
        // the message that marks where the error is reported.
        std::string needle = {};
    };
    // A body may be an object or an array with its one field, and unknown keys in an object are
    // skipped. Amounts are unsigned 64-bit: 18446744073709551615 is the largest accepted and -1 is
    // refused. Rates may be written as integers, and -1.5 is accepted, so the reader sets no lower
    // bound of zero. A value must have exactly one variant key; after a complete first variant, a
    // comma is already the error.
    const Case cases[] = {
        {R"({"PegInMinAmount":{"min_amount":10000}})", "PegInMinAmount { min_amount: 10000 }"},
        {R"({"PegInMinAmount":[18446744073709551615]})",
         "PegInMinAmount { min_amount: 18446744073709551615 }"},
        {R"({"PegInFeeRate":{"fee_rate":0}})", "PegInFeeRate { fee_rate: 0.0 }"},
        {R"({"PegOutFeeRate":{"fee_rate":0.001,"note":{"a":[]}}})",
         "PegOutFeeRate { fee_rate: 0.001 }"},
        {R"({"PegOutNextBlockFeeRate":{"fee_rate":-1.5}})",
         "PegOutNextBlockFeeRate { fee_rate: FeeRateSats(-1.5) }"},
        {R"({"PegOutFixedFeeVsize":{"vsize":0}})", "PegOutFixedFeeVsize { vsize: 0 }"},
        {R"({"PegInMinAmount":{"min_amount":-1}})", "invalid value: integer `-1`, expected u64",
         "-1"},
        {R"({"PegInMinAmount":{"min_amount":1.5}})",
         "invalid type: floating point `1.5`, expected u64", "1.5"},
        {R"({"PegInWalletBalance":{"available":"5"}})", R"(invalid type: string "5", expected u64)",
         "\"5\""},
        {R"({"PegInMinAmount":{}})", "missing field `min_amount`", "{}"},
        {R"({"PegInMinAmount":{"min_amount":1,"min_amount":2}})", "duplicate field `min_amount`",
         "1,\"min_amount\""},
        {R"({"PegInMinAmount":[]})",
         "invalid length 0, expected struct variant SubscribedValue::PegInMinAmount with 1 element",
         "[]"},
        {R"({"PegOutFeeRate":[]})",
         "invalid length 0, expected struct variant SubscribedValue::PegOutFeeRate with 1 element",
         "[]"},
        {R"("PegInMinAmount")", "invalid type: unit variant, expected struct variant", "Amount\""},
        {R"({"PegInMaxAmount":{"max_amount":1}})",
         "unknown variant `PegInMaxAmount`, expected one of `PegInMinAmount`, "
         "`PegInWalletBalance`, `PegInFixedFee`, `PegInFeeRate`, `PegOutMinAmount`, "
         "`PegOutWalletBalance`, `PegOutNextBlockFeeRate`, `PegOutFixedFeeVsize`, "
         "`PegOutFeeRate`",
         "\"PegInMaxAmount\""},
        {"{}", "expected value", "{}"},
        {"5", "expected value", "5"},
        {R"({"PegInMinAmount":{"min_amount":1},"PegInFixedFee":{"fixed_fee":1}})", "expected value",
         "1},"},
    };
    // Covers the part of the debug text that is the same for all successful cases. The closing
    // text added below ends the record and the two variants around it.
    const std::string prefix = "Notification(SubscribedValue(SubscribedValueNotification { value: ";
    for (const auto& c : cases) {
        std::string text = pushed(c.value);
        // The position is looked up in the wrapped text and not in c.value, because the reader
        // counts columns from the start of the whole message.
        std::string expected =
            c.needle.empty() ? prefix + c.expected + " }))" : error_at(c.expected, text, c.needle);
        EXPECT_EQ(message_outcome(text), expected) << c.value;
    }
}

TEST(SubscribedValue, ReadsTheNotificationAndTheEmptyResults) {
    // The first row uses the array form at two levels, for the notification and for the value in
    // it. An object given as an empty result may hold any keys, even ones that look like a
    // request, while an array fails at its first element and null is refused.
    const Row cases[] = {
        {R"({"Notification":{"SubscribedValue":[{"PegInFixedFee":[250]}]}})",
         "Notification(SubscribedValue(SubscribedValueNotification { value: PegInFixedFee { "
         "fixed_fee: 250 } }))"},
        {R"({"Notification":{"SubscribedValue":{}}})", "missing field `value`", "{}"},
        {R"({"Notification":{"SubscribedValue":[]}})",
         "invalid length 0, expected struct SubscribedValueNotification with 1 element", "[]"},
        // The two results are records without fields: any object, or an empty array.
        {R"({"Response":[{"Int":8},{"Ok":{"SubscribeValue":{}}}]})",
         "Response(Some(Int(8)), Ok(SubscribeValue(SubscribeValueResponse)))"},
        {R"({"Response":[{"Int":8},{"Ok":{"SubscribeValue":{"value":"PegInFixedFee","n":[1]}}}]})",
         "Response(Some(Int(8)), Ok(SubscribeValue(SubscribeValueResponse)))"},
        {R"({"Response":[{"Int":8},{"Ok":{"UnsubscribeValue":[]}}]})",
         "Response(Some(Int(8)), Ok(UnsubscribeValue(UnsubscribeValueResponse)))"},
        {R"({"Response":[{"Int":8},{"Ok":{"UnsubscribeValue":[1]}}]})", "trailing characters",
         "[1"},
        {R"({"Response":[{"Int":8},{"Ok":{"SubscribeValue":null}}]})",
         "invalid type: null, expected struct SubscribeValueResponse", "null"},
        {R"({"Response":[{"Int":8},{"Ok":{"UnsubscribeValue":"ok"}}]})",
         R"(invalid type: string "ok", expected struct UnsubscribeValueResponse)", "\"ok\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_outcome(c.text), c.wanted()) << c.text;
    }
}

}  // namespace
}  // namespace velmarin_api
