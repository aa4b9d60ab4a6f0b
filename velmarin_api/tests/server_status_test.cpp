// Reading the server's status and its fee-rate estimates.
#include "velmarin_api/src/server_status.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "velmarin_api/src/message.h"
#include "velmarin_api/tests/read_outcome.h"

namespace velmarin_api {
namespace {

using namespace velmarin_api::testing;

// Builds a valid status as JSON from key and value pairs, changes one member at a time and
// compares what reading gives with either the debug text of the record or the exact error and its
// position. status_with produces the input and status_debug_with the matching expectation, so both
// start from the same base values and must be changed together. The remaining tests drop each key
// in turn and pass the status through whole messages, as a result and as a notification.
struct Member {
    std::string key;
    std::string value;
};

// The eleven keys of a valid status, in declaration order.
std::vector<Member> status_members() {
    return {
        {"min_peg_in_amount", "1000"},
        {"min_peg_out_amount", "100000"},
        {"server_fee_percent_peg_in", "0.1"},
        {"server_fee_percent_peg_out", "0.25"},
        {"min_submit_amount", "5000"},
        {"price_band", "2.5"},
        {"elements_fee_rate", "0.1"},
        {"bitcoin_fee_rates", R"([{"blocks":2,"value":12.5},{"blocks":144,"value":1}])"},
        {"upload_url", R"("https://upload.example/u")"},
        {"policy_asset", "\"" + std::string(kLbtc) + "\""},
        {"peg_out_bitcoin_tx_vsize", "210"},
    };
}

// The status object with `key` given `value`; an empty value leaves the key out.
std::string status_with(std::string_view key = {}, std::string_view value = {}) {
    std::string text = "{";
    for (auto& m : status_members()) {
        // Values are raw JSON, so a string value has to bring its own quotes. Without arguments
        // the key is empty and matches no member, which leaves the base status unchanged.
        std::string v = m.key == key ? std::string(value) : m.value;
        if (v.empty()) continue;
        // A size of 1 means that only the opening brace has been written. Testing the text rather
        // than the position in the list keeps the commas right when the first key is the one left
        // out.
        if (text.size() > 1) text += ",";
        text += "\"" + m.key + "\":" + v;
    }
    return text + "}";
}

// Kept apart from the full text so that a case can replace the whole list at once. It has to be
// defined before kStatusDebug, whose initializer uses it. The input 1 appears as 1.0 because the
// rate is a floating point value.
const std::string kRatesDebug =
    "bitcoin_fee_rates: [FeeRate { blocks: 2, value: FeeRateSats(12.5) }, FeeRate { blocks: 144, "
    "value: FeeRateSats(1.0) }]";
const std::string kStatusDebug =
    "ServerStatus { min_peg_in_amount: 1000, min_peg_out_amount: 100000, "
    "server_fee_percent_peg_in: 0.1, server_fee_percent_peg_out: 0.25, min_submit_amount: 5000, "
    "price_band: 2.5, elements_fee_rate: FeeRateSats(0.1), " +
    kRatesDebug +
    ", upload_url: \"https://upload.example/u\", policy_asset: " + std::string(kLbtc) +
    ", peg_out_bitcoin_tx_vsize: 210 }";

// The debug text of the base status with one part replaced.
std::string status_debug_with(std::string_view from, std::string_view to) {
    return replaced(kStatusDebug, from, to);
}

TEST(ServerStatus, ReadsTheStatusAndRefusesWhatDoesNotFit) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The refused texts have names because each is used twice, as the input and as the text in
    // which error_at finds the position of the error.
    const std::string float_amount = status_with("min_peg_in_amount", "1.5");
    const std::string negative_vsize = status_with("peg_out_bitcoin_tx_vsize", "-1");
    const std::string numeric_url = status_with("upload_url", "7");
    // 2147483648 is 2^31, one more than an i32 can hold.
    const std::string wide_blocks =
        status_with("bitcoin_fee_rates", R"([{"blocks":2147483648,"value":1}])");
    const std::string short_rate = status_with("bitcoin_fee_rates", "[[2]]");
    const std::string empty_rate = status_with("bitcoin_fee_rates", "[{}]");
    const std::string short_asset = status_with("policy_asset", R"("6f02")");
    const std::string null_asset = status_with("policy_asset", "null");
    // Ten elements, so the eleventh, peg_out_bitcoin_tx_vsize, is the one that is absent.
    const std::string short_array = "[1,2,0.1,0.1,5,1,0.1,[],\"u\",\"" + std::string(kLbtc) + "\"]";
    // Valid input expects the debug text and refused input the error. Unknown keys are skipped,
    // and a FeeRate may also be an array. When several keys are absent, the first in declaration
    // order is named, at the closing brace: column 24 is the end of the 24 byte text. A duplicate
    // is reported at the end of the second key, column 42, before its value is read.
    const Case cases[] = {
        {status_with(), kStatusDebug},
        {status_with("bitcoin_fee_rates", "[]"),
         status_debug_with(kRatesDebug, "bitcoin_fee_rates: []")},
        {status_with("server_fee_percent_peg_in", "0"),
         status_debug_with("server_fee_percent_peg_in: 0.1", "server_fee_percent_peg_in: 0.0")},
        {R"({"extra":{"deep":[1,{"x":null}]},)" + status_with().substr(1), kStatusDebug},
        // Above the signed range but within the unsigned one.
        {status_with("peg_out_bitcoin_tx_vsize", "18446744073709551615"),
         status_debug_with("peg_out_bitcoin_tx_vsize: 210",
                           "peg_out_bitcoin_tx_vsize: 18446744073709551615")},
        {status_with("bitcoin_fee_rates", "[[2,1.5]]"),
         status_debug_with(kRatesDebug,
                           "bitcoin_fee_rates: [FeeRate { blocks: 2, value: FeeRateSats(1.5) }]")},

        {float_amount,
         error_at("invalid type: floating point `1.5`, expected i64", float_amount, "1.5")},
        {negative_vsize,
         error_at("invalid value: integer `-1`, expected u64", negative_vsize, "-1")},
        {numeric_url,
         error_at("invalid type: integer `7`, expected a string", numeric_url, "\"upload_url\":7")},
        {wide_blocks,
         error_at("invalid value: integer `2147483648`, expected i32", wide_blocks, "2147483648")},
        {short_rate,
         error_at("invalid length 1, expected struct FeeRate with 2 elements", short_rate, "[[2]")},
        {empty_rate, error_at("missing field `blocks`", empty_rate, "[{}")},
        {short_asset, error_at("Invalid string length", short_asset, R"("6f02")")},
        {null_asset, error_at("invalid type: null, expected an ASCII hex string", null_asset,
                              "\"policy_asset\":null")},
        {R"({"min_peg_out_amount":1})", "missing field `min_peg_in_amount` at line 1 column 24"},
        {R"({"min_peg_in_amount":1,"min_peg_in_amount":2})",
         "duplicate field `min_peg_in_amount` at line 1 column 42"},
        {short_array, error_at("invalid length 10, expected struct ServerStatus with 11 elements",
                               short_array, "\"]")},
        {R"("status")",
         R"(invalid type: string "status", expected struct ServerStatus at line 1 column 8)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_outcome<ServerStatus>(c.text), c.expected) << c.text;
    }
}

TEST(ServerStatus, RefusesAStatusWithoutAnyOneOfItsKeys) {
    for (const auto& member : status_members()) {
        // The text is a single line and columns count from 1, so its length is also the column of
        // the closing brace. That holds for each key, although the texts differ in length.
        std::string text = status_with(member.key, "");
        // At the closing brace, the last byte.
        EXPECT_EQ(
            read_outcome<ServerStatus>(text),
            "missing field `" + member.key + "` at line 1 column " + std::to_string(text.size()))
            << member.key;
    }
}

TEST(ServerStatus, IsAskedForWithNullAndArrivesAsResultOrNotification) {
    // The method takes no parameters, which is written as null and not as an empty object.
    EXPECT_EQ(write_request(RequestId{std::int64_t{1}}, Request::make<Method::ServerStatus>()),
              R"({"Request":[{"Int":1},{"ServerStatus":null}]})");
    auto result =
        read_message(R"({"Response":[{"Int":1},{"Ok":{"ServerStatus":)" + status_with() + "}}]}");
    ASSERT_TRUE(result) << result.error().what();
    // The result carries the request id and the Ok wrapper, while the notification below has
    // neither. The status inside must read the same in both.
    EXPECT_EQ(debug_text(*result),
              "Response(Some(Int(1)), Ok(ServerStatus(" + kStatusDebug + ")))");
    auto pushed = read_message(R"({"Notification":{"ServerStatus":)" + status_with() + "}}");
    ASSERT_TRUE(pushed) << pushed.error().what();
    EXPECT_EQ(debug_text(*pushed), "Notification(ServerStatus(" + kStatusDebug + "))");
}

}  // namespace
}  // namespace velmarin_api
