// The details of one asset: its required identity, its optional supply and chart records.
#include "velmarin_api/src/asset_details.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "velmarin_api/src/message.h"
#include "velmarin_api/tests/read_outcome.h"

namespace velmarin_api {
namespace {

using namespace velmarin_api::testing;

// A std::string, so that the texts below can be joined with +. It must stay above kDetailsDebug,
// which copies it: within one file, such objects are initialised in the order of their
// definitions.
const std::string kId(kLbtc);

// The result with its required keys; `more` is added inside the object.
std::string details(std::string_view more = {}) {
    // `more` comes without a leading comma or braces. The comma is added only when something
    // follows it, so details() stays valid JSON instead of ending in `,}`.
    return R"({"asset_id":")" + kId +
           R"(","name":"Liquid Bitcoin","ticker":"L-BTC","precision":8,)"
           R"("icon_url":"https://icons.example/lbtc.png","domain":"example.org")" +
           (more.empty() ? "" : ",") + std::string(more) + "}";
}

// What details() reads as, with the absent optional fields as None. The rows below swap a `field:
// None` for the value they expect, so a change of spelling here has to be made there too.
const std::string kDetailsDebug =
    "AssetDetailsResponse { asset_id: " + kId +
    R"(, name: "Liquid Bitcoin", ticker: Ticker("L-BTC"), precision: AssetPrecision(8), )"
    R"(icon_url: "https://icons.example/lbtc.png", domain: "example.org", domain_agent: None, )"
    "chain_stats: None, chart_url: None, chart_stats: None }";

TEST(AssetDetails, WritesTheRequestWithTheAssetId) {
    auto asset = codec::json::read<AssetId>("\"" + kId + "\"");
    // Stops the test when the id does not read, since the next statement dereferences it.
    ASSERT_TRUE(asset.has_value());
    // The id is written under its kind, Int, and the parameters under the method's name.
    EXPECT_EQ(write_request(RequestId{std::int64_t{9}},
                            Request::make<Method::AssetDetails>(AssetDetailsRequest{*asset})),
              R"({"Request":[{"Int":9},{"AssetDetails":{"asset_id":")" + kId + R"("}}]})");
}

// Records are also read from arrays, by position: [100,-5,7,true] fills the issued, burned and
// offline amounts and then the flag. The array form needs its full length even where the last
// fields are optional, so nine elements out of ten fail.
TEST(AssetDetails, ReadsTheResultWithOrWithoutSupplyAndChart) {
    // A row of two texts expects a value; a third text marks the piece of input where the error is
    // reported. A bad value is reported where it stands, so {"issued_amount":1.5} fails on 1.5
    // although other required keys are missing too, while a missing key is reported at the closing
    // brace. 9223372036854775808 is one above the largest i64, and kId.substr(2) leaves 62 of the
    // 64 hex digits.
    const Row cases[] = {
        {details(), kDetailsDebug},
        {details(R"("chain_stats":null,"chart_stats":null,"chart_url":null)"), kDetailsDebug},
        {details(R"("chain_stats":{"issued_amount":100,"burned_amount":0,)"
                 R"("has_blinded_issuances":false})"),
         replaced(kDetailsDebug, "chain_stats: None",
                  "chain_stats: Some(AssetStats { issued_amount: 100, burned_amount: 0, "
                  "offline_amount: None, has_blinded_issuances: false })")},
        {details(R"("chain_stats":[100,-5,7,true],"domain_agent":"agent.example")"),
         replaced(replaced(kDetailsDebug, "chain_stats: None",
                           "chain_stats: Some(AssetStats { issued_amount: 100, "
                           "burned_amount: -5, offline_amount: Some(7), "
                           "has_blinded_issuances: true })"),
                  "domain_agent: None", R"(domain_agent: Some("agent.example"))")},
        {details(R"("chain_stats":{"issued_amount":100,"has_blinded_issuances":true})"),
         "missing field `burned_amount`", "true}"},
        {details(R"("chain_stats":{"issued_amount":1.5})"),
         "invalid type: floating point `1.5`, expected i64", "1.5"},
        {details(R"("chain_stats":{"issued_amount":9223372036854775808})"),
         "invalid value: integer `9223372036854775808`, expected i64", "9223372036854775808"},
        {details(R"("chain_stats":{"issued_amount":1,"burned_amount":0,)"
                 R"("has_blinded_issuances":"no"})"),
         R"(invalid type: string "no", expected a boolean)", R"("no")"},
        // Integers read as the equal numbers.
        {details(R"("chart_url":"https://charts.example/lbtc",)"
                 R"("chart_stats":{"low":1,"high":2.5,"last":2})"),
         replaced(replaced(kDetailsDebug, "chart_url: None",
                           R"(chart_url: Some("https://charts.example/lbtc"))"),
                  "chart_stats: None",
                  "chart_stats: Some(ChartStats { low: 1.0, high: 2.5, last: 2.0 })")},
        {details(R"("chart_stats":[1,2])"),
         "invalid length 2, expected struct ChartStats with 3 elements", "2]"},
        {details(R"("chart_stats":"flat")"),
         R"(invalid type: string "flat", expected struct ChartStats)", R"("flat")"},
        // Required here, unlike in the asset list.
        {replaced(details(), R"(,"icon_url":"https://icons.example/lbtc.png")", ""),
         "missing field `icon_url`", R"("example.org"})"},
        {replaced(details(), R"(,"domain":"example.org")", ""), "missing field `domain`",
         R"(.png"})"},
        {replaced(details(), R"("precision":8)", R"("precision":9)"),
         "asset precision value is out of range: 9, can't be more than 8", R"("precision":9)"},
        {replaced(details(), kId, kId.substr(2)), "Invalid string length", kId.substr(2) + "\""},
        {"[\"" + kId + R"(","n","T",0,"i","d",null,null,null])",
         "invalid length 9, expected struct AssetDetailsResponse with 10 elements", "null]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_outcome<AssetDetailsResponse>(c.text), c.wanted()) << c.text;
    }
    // The same object inside a whole server message, where the key after Ok selects the result
    // type to read.
    EXPECT_EQ(
        message_outcome(R"({"Response":[{"Int":9},{"Ok":{"AssetDetails":)" + details() + "}}]}"),
        "Response(Some(Int(9)), Ok(AssetDetails(" + kDetailsDebug + ")))");
}

}  // namespace
}  // namespace velmarin_api
