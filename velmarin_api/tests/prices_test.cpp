// Price feeds, portfolio prices and conversion rates.
#include "velmarin_api/src/prices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "velmarin_api/src/message.h"
#include "velmarin_api/tests/read_outcome.h"

namespace velmarin_api {
namespace {

using namespace velmarin_api::testing;

// Checks how price requests are written and how prices, portfolio maps and conversion rates are
// read. The write test moves typed requests into the writer and compares whole texts, then shows
// that a price written as null cannot be read back. The read test wraps payloads as responses or
// notifications and compares the message's debug text or its error with a column. Both tests use
// the same asset id, and map rows add a second one to show order and duplicates.
const std::string kId = std::string(kLbtc);
// A second valid asset id, 64 digits long, that sorts before kId. The portfolio row lists it
// second in the text and expects it first in the output.
const std::string kOther = std::string(63, '0') + "1";

// Several requests here carry nothing but an asset, so the method name is all that tells their
// texts apart.
TEST(Prices, WritesTheRequestsUnderTheirOwnNames) {
    // The asset value is obtained through the JSON reader, so the quotes around the id are part of
    // the input.
    auto asset = codec::json::read<AssetId>("\"" + kId + "\"");
    // Must stop the test on failure, because the table below dereferences the result.
    ASSERT_TRUE(asset);
    // The complete payload shared by the three requests that hold just an asset.
    const std::string payload = R"({"asset":")" + kId + "\"}";
    // Keeps the request unwritten, unlike a table of finished texts, so writing happens in the
    // loop.
    struct Case {
        Request request;
        std::string expected;
    };
    // Not const, because the loop moves the requests out. Methods without parameters are still
    // written with a payload, namely null. The small price 1e-7 keeps its exponent form.
    Case cases[] = {
        {Request::make<Method::LoadPrices>(LoadPricesRequest{*asset}),
         R"({"LoadPrices":)" + payload + "}"},
        {Request::make<Method::CancelPrices>(CancelPricesRequest{*asset}),
         R"({"CancelPrices":)" + payload + "}"},
        {Request::make<Method::PriceUpdateSubscribe>(PriceUpdateSubscribeRequest{*asset}),
         R"({"PriceUpdateSubscribe":)" + payload + "}"},
        {Request::make<Method::PriceUpdateBroadcast>(
             PriceUpdateBroadcastRequest{*asset, PricePair{99.5, 100.25}}),
         R"({"PriceUpdateBroadcast":{"asset":")" + kId +
             R"(","price":{"bid":99.5,"ask":100.25}}})"},
        // A price that is not finite is written as null.
        {Request::make<Method::PriceUpdateBroadcast>(PriceUpdateBroadcastRequest{
             *asset, PricePair{std::numeric_limits<double>::infinity(), 1e-7}}),
         R"({"PriceUpdateBroadcast":{"asset":")" + kId + R"(","price":{"bid":null,"ask":1e-7}}})"},
        {Request::make<Method::PortfolioPrices>(), R"({"PortfolioPrices":null})"},
        {Request::make<Method::ConversionRates>(), R"({"ConversionRates":null})"},
    };
    // Taken by mutable reference so that the move takes effect; after this loop the requests in
    // the table must not be used again.
    for (auto& c : cases) {
        EXPECT_EQ(write_request(RequestId{std::int64_t{6}}, std::move(c.request)),
                  R"({"Request":[{"Int":6},)" + c.expected + "]}");
    }
    // Reading a written null price back fails: the price must be a number.
    auto unfinite = codec::json::write(PricePair{std::numeric_limits<double>::quiet_NaN(), 1});
    // The whole ask price 1 is written as 1.0, while NaN becomes null just as infinity does above.
    EXPECT_EQ(unfinite, R"({"bid":null,"ask":1.0})");
    // Column 11 is the last letter of null: the brace is column 1, "bid" takes 2 to 6, the colon 7
    // and null 8 to 11. Inside this namespace, `testing` names velmarin_api::testing and not the
    // namespace of GoogleTest.
    EXPECT_EQ(testing::read_outcome<PricePair>(unfinite),
              "invalid type: null, expected f64 at line 1 column 11");
}

// Besides single prices, this covers two kinds of map: one whose keys must parse as asset ids, and
// one with free text keys.
TEST(Prices, ReadsPricesAndTheirMaps) {
    // Puts the payload in unquoted, so the method name and the raw JSON together decide which type
    // is read.
    auto result = [](std::string_view method, std::string_view payload) {
        return R"({"Response":[{"Int":6},{"Ok":{")" + std::string(method) +
               "\":" + std::string(payload) + "}}]}";
    };
    auto notification = [](std::string_view kind, std::string_view payload) {
        return R"({"Notification":{")" + std::string(kind) + "\":" + std::string(payload) + "}}";
    };
    // A price pair may also be an array, read in the order bid, ask. LoadPrices and UpdatePrices
    // share one payload type, so both print as LoadPricesResponse. Ids that differ only in case,
    // 6f and 6F, are one key, and the later price 2 wins. Currency codes come out sorted, with CHF
    // before EUR. A bad character in a key is reported at the key's closing quote, but a list in
    // place of a map at its opening bracket. An empty object is not accepted where a method
    // answers null.
    const Row cases[] = {
        {notification("PriceUpdate", R"({"asset":")" + kId +
                                         R"(","price":{"bid":1,"ask":2.5,"mid":1.75},"src":"x"})"),
         "Notification(PriceUpdate(PriceUpdateNotification { asset: " + kId +
             ", price: PricePair { bid: 1.0, ask: 2.5 } }))"},
        {notification("PriceUpdate", R"({"asset":")" + kId + R"(","price":[1,2]})"),
         "Notification(PriceUpdate(PriceUpdateNotification { asset: " + kId +
             ", price: PricePair { bid: 1.0, ask: 2.0 } }))"},
        {notification("PriceUpdate", R"({"asset":")" + kId + R"(","price":{"bid":1}})"),
         "missing field `ask`", "1}"},
        {notification("PriceUpdate", R"({"asset":")" + kId + R"(","price":{"bid":"1","ask":2}})"),
         R"(invalid type: string "1", expected f64)", "\"1\""},
        {notification("PriceUpdate", R"({"price":{"bid":1,"ask":2}})"), "missing field `asset`",
         "}}"},
        {notification("PriceUpdate", "7"),
         "invalid type: integer `7`, expected struct PriceUpdateNotification", "7"},
        {notification("PriceUpdate", R"({"asset":")" + kId + R"(","price":true})"),
         "invalid type: boolean `true`, expected struct PricePair", "true"},
        // The asset's prices: both optional.
        {result("LoadPrices", R"({"asset":")" + kId + "\"}"),
         "Response(Some(Int(6)), Ok(LoadPrices(LoadPricesResponse { asset: " + kId +
             ", ind: None, last: None })))"},
        {result("LoadPrices", R"({"asset":")" + kId + R"(","ind":null,"last":3})"),
         "Response(Some(Int(6)), Ok(LoadPrices(LoadPricesResponse { asset: " + kId +
             ", ind: None, last: Some(3.0) })))"},
        {notification("UpdatePrices", R"({"asset":")" + kId + R"(","ind":0.5})"),
         "Notification(UpdatePrices(LoadPricesResponse { asset: " + kId +
             ", ind: Some(0.5), last: None }))"},
        {result("LoadPrices", R"({"asset":"6f02","ind":1})"), "Invalid string length", "\"6f02\""},
        {result("LoadPrices", "\"x\""),
         R"(invalid type: string "x", expected struct LoadPricesResponse)", "\"x\""},
        // Portfolio prices keyed by asset id; a key that is not one fails the whole message.
        {result("PortfolioPrices", R"({"prices_usd":{}})"),
         "Response(Some(Int(6)), Ok(PortfolioPrices(PortfolioPricesResponse { prices_usd: {} "
         "})))"},
        {result("PortfolioPrices",
                R"({"prices_usd":{")" + kId + R"(":65000.5,")" + kOther + R"(":1}})"),
         "Response(Some(Int(6)), Ok(PortfolioPrices(PortfolioPricesResponse { prices_usd: {" +
             kOther + ": 1.0, " + kId + ": 65000.5} })))"},
        {result("PortfolioPrices", R"({"prices_usd":{")" + kId + R"(":1,")" +
                                       std::string(kId).replace(0, 2, "6F") + R"(":2}})"),
         "Response(Some(Int(6)), Ok(PortfolioPrices(PortfolioPricesResponse { prices_usd: {" + kId +
             ": 2.0} })))"},
        {result("PortfolioPrices", R"({"prices_usd":{"LBTC":1}})"), "Invalid string length",
         "\"LBTC\""},
        {result("PortfolioPrices", R"({"prices_usd":{")" + std::string(64, 'x') + R"(":1}})"),
         "Invalid character 'x' at position 0", "x\""},
        {result("PortfolioPrices", R"({"prices_usd":{")" + kId + R"(":"1"}})"),
         R"(invalid type: string "1", expected f64)", "\"1\""},
        {result("PortfolioPrices", R"({"usd":{}})"), "missing field `prices_usd`", "{}}"},
        {result("PortfolioPrices", R"({"prices_usd":[]})"),
         "invalid type: sequence, expected a map", "usd\":["},
        // Conversion rates keyed by currency code; a repeated code keeps the later rate.
        {result("ConversionRates", R"({"usd_conversion_rates":{"EUR":0.9,"CHF":0.8,"EUR":0.95}})"),
         "Response(Some(Int(6)), Ok(ConversionRates(ConversionRatesResponse { "
         R"(usd_conversion_rates: {"CHF": 0.8, "EUR": 0.95} }))))"},
        {result("ConversionRates", R"({"usd_conversion_rates":{}})"),
         "Response(Some(Int(6)), Ok(ConversionRates(ConversionRatesResponse { "
         "usd_conversion_rates: {} })))"},
        {result("ConversionRates", "{}"), "missing field `usd_conversion_rates`", "{}"},
        // The dealer-price methods answer with the empty result.
        {result("PriceUpdateBroadcast", "null"),
         "Response(Some(Int(6)), Ok(PriceUpdateBroadcast(None)))"},
        {result("CancelPrices", "null"), "Response(Some(Int(6)), Ok(CancelPrices(None)))"},
        {result("PriceUpdateSubscribe", "{}"), "expected value", "{}"},
    };
    // Reads complete messages, so one bad price or key inside a map must turn the whole outcome
    // into an error text.
    for (const auto& c : cases) {
        EXPECT_EQ(message_outcome(c.text), c.wanted()) << c.text;
    }
}

}  // namespace
}  // namespace velmarin_api
