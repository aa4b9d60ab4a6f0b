// Dealer price streams, market data and swap prices: their requests with every key written, and
// their results and notifications with the optional parts of a quote.
#include "velmarin_api/src/price_streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "velmarin_api/src/message.h"
#include "velmarin_api/tests/read_outcome.h"

namespace velmarin_api {
namespace {

using namespace velmarin_api::testing;

// Checks the requests and the incoming messages of price streams, market data and swap prices
// against literal JSON. Requests are built as typed values, written with a fixed id and compared
// as whole strings. Incoming payloads are wrapped as a response or a notification, read as
// complete messages and compared with a debug text or an error with its column. Both directions
// use one asset id, so the same constant appears in the texts and in the expected debug output.
const std::string kId(kLbtc);

// The id 3 appears again in the expected envelope of the write test and in the response texts of
// the read test.
std::string written(Request request) {
    return write_request(RequestId{std::int64_t{3}}, std::move(request));
}

// Optional values appear once set and once unset across the rows, because an unset one must be
// written as null and not left out.
TEST(PriceStreams, WritesEveryRequestWithAllItsKeys) {
    // The asset member as it appears inside a request, without surrounding braces or commas, so
    // rows can place it first, in the middle or alone.
    const std::string asset = R"("asset":")" + kId + "\"";
    // An empty offer list must be written as [], not as null.
    BroadcastPriceStreamRequest broadcast{lbtc(), {}, true};
    // The whole price 25900 is expected as 25900.0, since prices are floating point, while amounts
    // stay integers. The amount -1 is written as it is, with no range check.
    BroadcastPriceStreamRequest offers{
        lbtc(), {{true, 26000.5, 100000}, {false, 25900, -1}}, false};
    // Row is borrowed here as a plain pair: the text is what was written and `expected` is the
    // method object. No needle is set, and wanted() is not called. The two subscriptions mirror
    // each other, one with a send amount and the other with a receive amount, and the unused one
    // is null. The token of SwapPrices must appear in full in the request text, although it is
    // held in a Secret.
    const Row cases[] = {
        {written(Request::make<Method::BroadcastPriceStream>(std::move(broadcast))),
         R"({"BroadcastPriceStream":{)" + asset + R"(,"list":[],"balancing":true}})"},
        {written(Request::make<Method::BroadcastPriceStream>(std::move(offers))),
         R"({"BroadcastPriceStream":{)" + asset +
             R"(,"list":[{"client_send_bitcoins":true,"price":26000.5,"max_send_amount":100000},)"
             R"({"client_send_bitcoins":false,"price":25900.0,"max_send_amount":-1}],)"
             R"("balancing":false}})"},
        {written(Request::make<Method::SubscribePriceStream>(
             SubscribePriceStreamRequest{std::nullopt, lbtc(), true, 100000, std::nullopt})),
         R"({"SubscribePriceStream":{"subscribe_id":null,)" + asset +
             R"(,"send_bitcoins":true,"send_amount":100000,"recv_amount":null}})"},
        {written(Request::make<Method::SubscribePriceStream>(
             SubscribePriceStreamRequest{"sub-1", lbtc(), false, std::nullopt, 5})),
         R"({"SubscribePriceStream":{"subscribe_id":"sub-1",)" + asset +
             R"(,"send_bitcoins":false,"send_amount":null,"recv_amount":5}})"},
        {written(Request::make<Method::UnsubscribePriceStream>(UnsubscribePriceStreamRequest{})),
         R"({"UnsubscribePriceStream":{"subscribe_id":null}})"},
        {written(Request::make<Method::MarketDataSubscribe>(MarketDataSubscribeRequest{lbtc()})),
         R"({"MarketDataSubscribe":{)" + asset + "}}"},
        {written(
             Request::make<Method::MarketDataUnsubscribe>(MarketDataUnsubscribeRequest{lbtc()})),
         R"({"MarketDataUnsubscribe":{)" + asset + "}}"},
        {written(Request::make<Method::SwapPrices>(
             SwapPricesRequest{base::Secret<std::string>(std::string("tk-1"))})),
         R"({"SwapPrices":{"token":"tk-1"}})"},
    };
    // Adds the common envelope around the expected method object before comparing.
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, R"({"Request":[{"Int":3},)" + c.expected + "]}");
    }
}

// Error columns count from the start of the whole message, so the needles are searched for in the
// wrapped text and not in the payload alone.
TEST(PriceStreams, ReadsQuotesChartsAndSwapPrices) {
    // Inserts the payload as raw JSON without quoting it, so rows can pass null, an object or an
    // array.
    auto result = [](std::string_view method, std::string payload) {
        return R"({"Response":[{"Int":3},{"Ok":{")" + std::string(method) + R"(":)" + payload +
               "}}]}";
    };
    // A notification has no request id and no Ok layer; its kind directly names the payload.
    auto notification = [](std::string_view kind, std::string payload) {
        return R"({"Notification":{")" + std::string(kind) + R"(":)" + payload + "}}";
    };
    // Holds only the two required keys of a quote.
    const std::string bare_quote = R"({"asset":")" + kId + R"(","send_bitcoins":true})";
    // What bare_quote reads as: the six optional fields are None. Keep the two in step, since a
    // response row and a notification row are both derived from this text.
    const std::string bare_debug =
        "SubscribePriceStreamResponse { subscribe_id: None, asset: " + kId +
        ", send_bitcoins: true, send_amount: None, recv_amount: None, fixed_fee: None, "
        "price: None, error_msg: None }";
    // The prices are mostly given as integers on purpose, to show that a floating point field
    // accepts them.
    const std::string candle =
        R"({"time":"2024-01-01","open":1,"close":2,"high":3,"low":0.5,"volume":0})";
    // The same candle after reading, where 1 has become 1.0 and the time stays an uninterpreted
    // string.
    const std::string candle_debug =
        R"(ChartPoint { time: "2024-01-01", open: 1.0, close: 2.0, high: 3.0, low: 0.5, )"
        "volume: 0.0 }";
    // Both ids need their full 64 hexadecimal digits; a row below shows that the short txid "04"
    // is refused.
    const std::string swap_price =
        R"({"asset_id":")" + kId + R"(","txid":")" + id_text('4') + R"(","price":26000})";
    const std::string swap_debug =
        "SwapPrice { asset_id: " + kId + ", txid: " + id_text('4') + ", price: 26000.0 }";
    // The full quote has a recv_amount of 2600000000, above the 32-bit limit of 2147483647, so
    // amounts need 64 bits. A string "5" is not converted to a number. In the pushed quote, 15 is
    // the length of "error_msg: None", and the replacement works on a copy because bare_debug is
    // const. Unknown keys such as dealer, seq and extra are skipped. A candle or notification
    // given as [] fails on its length, whereas an empty data list is valid.
    const Row cases[] = {
        {result("SubscribePriceStream", bare_quote),
         "Response(Some(Int(3)), Ok(SubscribePriceStream(" + bare_debug + ")))"},
        {result("SubscribePriceStream",
                R"({"subscribe_id":"sub-1","asset":")" + kId +
                    R"(","send_bitcoins":false,"send_amount":100000,"recv_amount":2600000000,)"
                    R"("fixed_fee":30,"price":26000,"error_msg":null,"dealer":"x"})"),
         "Response(Some(Int(3)), Ok(SubscribePriceStream(SubscribePriceStreamResponse { "
         "subscribe_id: Some(\"sub-1\"), asset: " +
             kId +
             ", send_bitcoins: false, send_amount: Some(100000), recv_amount: "
             "Some(2600000000), fixed_fee: Some(30), price: Some(26000.0), error_msg: None })))"},
        {result("SubscribePriceStream", R"({"asset":")" + kId + R"(","price":null})"),
         "missing field `send_bitcoins`", R"(null})"},
        {result("SubscribePriceStream",
                R"({"asset":")" + kId + R"(","send_bitcoins":true,"send_amount":"5"})"),
         R"(invalid type: string "5", expected i64)", R"("5")"},
        {notification("UpdatePriceStream",
                      R"({"asset":")" + kId +
                          R"(","send_bitcoins":true,"price":null,"error_msg":"no dealer"})"),
         "Notification(UpdatePriceStream(" +
             std::string(bare_debug)
                 .replace(bare_debug.find("error_msg: None"), 15,
                          R"(error_msg: Some("no dealer"))") +
             "))"},
        {result("BroadcastPriceStream", "null"),
         "Response(Some(Int(3)), Ok(BroadcastPriceStream(None)))"},
        {result("UnsubscribePriceStream", "null"),
         "Response(Some(Int(3)), Ok(UnsubscribePriceStream(None)))"},

        {result("MarketDataSubscribe", R"({"asset":")" + kId + R"(","data":[]})"),
         "Response(Some(Int(3)), Ok(MarketDataSubscribe(MarketDataSubscribeResponse { asset: " +
             kId + ", data: [] })))"},
        {result("MarketDataSubscribe",
                R"({"asset":")" + kId + R"(","data":[)" + candle + "," + candle + "]}"),
         "Response(Some(Int(3)), Ok(MarketDataSubscribe(MarketDataSubscribeResponse { asset: " +
             kId + ", data: [" + candle_debug + ", " + candle_debug + "] })))"},
        {result("MarketDataSubscribe", R"({"asset":")" + kId + R"("})"), "missing field `data`",
         kId + "\"}"},
        {result("MarketDataUnsubscribe", "null"),
         "Response(Some(Int(3)), Ok(MarketDataUnsubscribe(None)))"},
        {notification("MarketDataUpdate",
                      R"({"asset":")" + kId + R"(","update":)" + candle + R"(,"seq":[1]})"),
         "Notification(MarketDataUpdate(MarketDataUpdateNotification { asset: " + kId +
             ", update: " + candle_debug + " }))"},
        {notification("MarketDataUpdate", R"({"asset":")" + kId + R"(","update":[]})"),
         "invalid length 0, expected struct ChartPoint with 6 elements", "[]"},

        {result("SwapPrices", R"({"swap_prices":[)" + swap_price + "]}"),
         "Response(Some(Int(3)), Ok(SwapPrices(SwapPricesResponse { swap_prices: [" + swap_debug +
             "] })))"},
        {result("SwapPrices", R"({"swap_prices":[{"asset_id":")" + kId + R"(","txid":")" +
                                  id_text('4') + R"(","price":null}]})"),
         "invalid type: null, expected f64", "null"},
        {result("SwapPrices", R"({"swap_prices":[{"asset_id":")" + kId + R"(","txid":"04"}]})"),
         "Invalid string length", R"("04")"},
        {notification("NewSwapPrice", R"({"swap_price":)" + swap_price + R"(,"extra":true})"),
         "Notification(NewSwapPrice(NewSwapPriceNotification { swap_price: " + swap_debug + " }))"},
        {notification("NewSwapPrice", "[]"),
         "invalid length 0, expected struct NewSwapPriceNotification with 1 element", "[]"},
    };
    // Success and error rows share this check: wanted() returns the debug text, or adds the column
    // when the row has a needle.
    for (const auto& c : cases) {
        EXPECT_EQ(message_outcome(c.text), c.wanted()) << c.text;
    }
}

}  // namespace
}  // namespace velmarin_api
