// The older swap sessions: the requests of client and dealer, and the notices of one swap from
// its start to its end, including the method and the notification that share a name.
#include "velmarin_api/src/swap_sessions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velmarin_api/src/message.h"
#include "velmarin_api/tests/read_outcome.h"

namespace velmarin_api {
namespace {

using namespace velmarin_api::testing;

// Checks both directions of the older swap messages. Requests are built as records, written with a
// fixed id and compared with the exact JSON; results and notifications are built as JSON, read and
// compared with their debug text or error. Small helpers supply the parts that repeat, and the
// order id made from the digit 1 runs through requests and notices alike, so the rows read as one
// swap. kId and kOther are the two assets exchanged and must differ, or a mix-up of sent and
// received asset would go unnoticed.
const std::string kId(kLbtc);
const std::string kOther(64, 'c');

// The id is fixed at 2, which is why the test can add the same opening text to all its
// expectations.
std::string written(Request request) {
    return write_request(RequestId{std::int64_t{2}}, std::move(request));
}

TEST(SwapSessions, WritesTheRequestsOfClientAndDealer) {
    const std::string order = "\"" + id_text('1') + "\"";
    // The members shared by the web and client requests, without braces so that more can follow.
    // The amounts agree with the price: 100000 times 26000.5 is 2600050000, which is also too
    // large for a signed 32-bit integer.
    const std::string terms =
        R"("price":26000.5,"asset":")" + kId +
        R"(","send_bitcoins":true,"send_amount":100000,"recv_amount":2600050000)";
    const std::string addresses = R"("recv_addr":")" + std::string(kReceiveAddress) +
                                  R"(","change_addr":")" + std::string(kChangeAddress) + "\"";
    // Inside this namespace, testing means velmarin_api::testing, which is found before the
    // testing namespace of GoogleTest.
    auto receive = testing::address(kReceiveAddress);
    auto change = testing::address(kChangeAddress);
    // Here text holds what was written and expected the method object alone. The dealer row shows
    // that an empty list of inputs is written as [] and not left out, and the last row that a
    // quote inside a pset is escaped.
    const Row cases[] = {
        {written(Request::make<Method::StartSwapWeb>(
             StartSwapWebRequest{26000.5, lbtc(), true, 100000, 2600050000})),
         R"({"StartSwapWeb":{)" + terms + "}}"},
        {written(Request::make<Method::StartSwapClient>(
             StartSwapClientRequest{26000.5,
                                    lbtc(),
                                    true,
                                    100000,
                                    2600050000,
                                    {testing::coin(), testing::coin()},
                                    receive,
                                    change})),
         R"({"StartSwapClient":{)" + terms + R"(,"inputs":[)" + std::string(kUtxo) + "," +
             std::string(kUtxo) + "]," + addresses + "}}"},
        {written(Request::make<Method::StartSwapDealer>(
             StartSwapDealerRequest{id('1'), {}, receive, change})),
         R"({"StartSwapDealer":{"order_id":)" + order + R"(,"inputs":[],)" + addresses + "}}"},
        {written(Request::make<Method::SignedSwapClient>(
             SignedSwapClientRequest{id('1'), "cHNldP8BAg=="})),
         R"({"SignedSwapClient":{"order_id":)" + order + R"(,"pset":"cHNldP8BAg=="}})"},
        {written(Request::make<Method::SignedSwapDealer>(SignedSwapDealerRequest{id('1'), "p\"q"})),
         R"({"SignedSwapDealer":{"order_id":)" + order + R"(,"pset":"p\"q"}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, R"({"Request":[{"Int":2},)" + c.expected + "]}");
    }
}

// A "SwapDone" payload of status `status` with every required key; `more` is added inside.
std::string done(std::string_view status, std::string_view more = {}) {
    // The status is inserted as raw JSON, so callers pass the quotes themselves and can also give
    // the object form. The comma is added only when more has content. The amounts fit the price,
    // as 100000 times 26000 is 2600000000.
    return R"({"order_id":")" + id_text('1') + R"(","status":)" + std::string(status) +
           R"(,"send_asset":")" + kId + R"(","send_amount":100000,"recv_asset":")" + kOther +
           R"(","recv_amount":2600000000,"price":26000)" + (more.empty() ? "" : ",") +
           std::string(more) + "}";
}

// The defaults describe a notice without the optional keys. The fees argument includes the price
// because the debug text prints it between network_fee and server_fee, so a caller that changes
// either fee has to repeat it.
std::string done_debug(std::string_view status, std::string_view txid = "None",
                       std::string_view fees =
                           "network_fee: None, price: 26000.0, "
                           "server_fee: None") {
    return "Notification(SwapDone(SwapDoneNotification { order_id: " + id_debug(1) +
           ", status: " + std::string(status) + ", txid: " + std::string(txid) +
           ", send_asset: " + kId + ", send_amount: 100000, recv_asset: " + kOther +
           ", recv_amount: 2600000000, " + std::string(fees) + " }))";
}

TEST(SwapSessions, ReadsTheNoticesOfOneSwapFromStartToEnd) {
    // The payload goes in unquoted, so it can be an object, an array or null. The closing brackets
    // here must match the opening ones of the wrapper.
    auto result = [](std::string_view method, std::string payload) {
        return R"({"Response":[{"Int":2},{"Ok":{")" + std::string(method) + R"(":)" + payload +
               "}}]}";
    };
    auto notification = [](std::string_view kind, std::string payload) {
        return R"({"Notification":{")" + std::string(kind) + R"(":)" + payload + "}}";
    };
    const std::string order = R"("order_id":")" + id_text('1') + "\"";
    auto done_notification = [&](std::string payload) { return notification("SwapDone", payload); };
    // An absent or null nonces key reads as None, while an empty list stays Some([]), so the two
    // remain distinguishable. A status is accepted as a plain string or as an object with a null
    // body, and its name is case sensitive. The last row adds a second price to a payload that
    // already has one, and the error is placed at the end of the repeated key.
    const Row cases[] = {
        {result("StartSwapWeb", "{" + order + R"(,"send_asset":")" + kId +
                                    R"(","send_amount":1,"recv_asset":")" + kOther +
                                    R"(","recv_amount":2,"upload_url":"https://u.example/1"})"),
         "Response(Some(Int(2)), Ok(StartSwapWeb(StartSwapWebResponse { order_id: " + id_debug(1) +
             ", send_asset: " + kId + ", send_amount: 1, recv_asset: " + kOther +
             R"(, recv_amount: 2, upload_url: "https://u.example/1" }))))"},
        {result("StartSwapWeb", "{" + order + R"(,"send_asset":")" + kId + R"("})"),
         "missing field `send_amount`", kId + "\"}"},
        {result("StartSwapClient", "{" + order + "}"),
         "Response(Some(Int(2)), Ok(StartSwapClient(StartSwapClientResponse { order_id: " +
             id_debug(1) + " })))"},
        // The method of this name answers with the empty result, the notification with a record.
        {result("StartSwapDealer", "null"), "Response(Some(Int(2)), Ok(StartSwapDealer(None)))"},
        {notification("StartSwapDealer", "{" + order + R"(,"send_asset":")" + kId + R"("})"),
         "Notification(StartSwapDealer(StartSwapDealerNotification { order_id: " + id_debug(1) +
             ", send_asset: " + kId + " }))"},
        {notification("StartSwapDealer", "null"),
         "invalid type: null, expected struct StartSwapDealerNotification", "null"},
        {notification("BlindedSwapClient", "{" + order + R"(,"pset":"p"})"),
         "Notification(BlindedSwapClient(BlindedSwapClientNotification { order_id: " + id_debug(1) +
             R"(, pset: "p", nonces: None })))"},
        {notification("BlindedSwapClient", "{" + order + R"(,"pset":"p","nonces":null})"),
         "Notification(BlindedSwapClient(BlindedSwapClientNotification { order_id: " + id_debug(1) +
             R"(, pset: "p", nonces: None })))"},
        {notification("BlindedSwapClient", "{" + order + R"(,"pset":"p","nonces":[]})"),
         "Notification(BlindedSwapClient(BlindedSwapClientNotification { order_id: " + id_debug(1) +
             R"(, pset: "p", nonces: Some([]) })))"},
        {notification("BlindedSwapClient", "{" + order + R"(,"nonces":["n1"]})"),
         "missing field `pset`", R"(["n1"]})"},
        {notification("BlindedSwapDealer", "[\"" + id_text('1') + R"(","p"])"),
         "Notification(BlindedSwapDealer(BlindedSwapDealerNotification { order_id: " + id_debug(1) +
             R"(, pset: "p" })))"},
        {notification("BlindedSwapDealer", "{" + order + R"(,"pset":7})"),
         "invalid type: integer `7`, expected a string", "7"},
        {result("SignedSwapClient", "null"), "Response(Some(Int(2)), Ok(SignedSwapClient(None)))"},
        {result("SignedSwapDealer", "null"), "Response(Some(Int(2)), Ok(SignedSwapDealer(None)))"},

        {done_notification(done(R"("ClientError")")), done_debug("ClientError")},
        {done_notification(
             done(R"({"Success":null})",
                  R"("txid":")" + id_text('5') + R"(","network_fee":250,"server_fee":100)")),
         done_debug("Success", "Some(" + id_text('5') + ")",
                    "network_fee: Some(250), price: 26000.0, server_fee: Some(100)")},
        {done_notification(done(R"("DealerError")", R"("txid":null)")), done_debug("DealerError")},
        {done_notification(done(R"("ServerError")")), done_debug("ServerError")},
        {done_notification(done(R"("success")")),
         "unknown variant `success`, expected one of `Success`, `ClientError`, `DealerError`, "
         "`ServerError`",
         R"("success")"},
        {done_notification(done(R"("Success")", R"("price":1)")), "duplicate field `price`",
         R"(26000,"price")"},
    };
    for (const auto& c : cases) {
        // wanted() gives the full expected outcome of a row, with or without a needle, so
        // successes and errors share this one comparison.
        EXPECT_EQ(message_outcome(c.text), c.wanted()) << c.text;
    }
    // Checks the name function directly, since the rows above only see the status through the
    // debug text.
    EXPECT_EQ(to_string(SwapDoneStatus::DealerError), "DealerError");
}

}  // namespace
}  // namespace velmarin_api
