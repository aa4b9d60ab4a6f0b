// The older order book: the requests with every key written, the order records and their
// optional parts, and the results and notifications of its methods.
#include "velmarin_api/src/order_book.h"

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

const std::string kId(kLbtc);

// The id 8 chosen here appears again in the envelope that the request test puts around its
// expected texts, so the two have to change together.
std::string written(Request request) {
    return write_request(RequestId{std::int64_t{8}}, std::move(request));
}

// Optional values that are unset are expected as null, not left out, and a whole number given as a
// price gains a decimal point: 26100 is written as 26100.0.
TEST(OrderBook, WritesEveryRequestWithAllItsKeys) {
    const std::string order = "\"" + id_text('1') + "\"";
    const std::string asset = "\"" + kId + "\"";
    // The structs are filled by position, so moving a field in a declaration would put a value
    // under another key. In the first row the values stand for asset, bitcoin amount, asset
    // amount, price and index price, with the second and last unset. The two Edit rows each set
    // one of price and index price and expect null for the other.
    const Row cases[] = {
        {written(Request::make<Method::Submit>(
             SubmitRequest{PriceOrder{lbtc(), std::nullopt, 2.5, 26000.5, std::nullopt}})),
         R"({"Submit":{"order":{"asset":)" + asset +
             R"(,"bitcoin_amount":null,"asset_amount":2.5,"price":26000.5,"index_price":null}}})"},
        {written(Request::make<Method::Edit>(EditRequest{id('1'), 26100, std::nullopt})),
         R"({"Edit":{"order_id":)" + order + R"(,"price":26100.0,"index_price":null}})"},
        {written(Request::make<Method::Edit>(EditRequest{id('1'), std::nullopt, 1.001})),
         R"({"Edit":{"order_id":)" + order + R"(,"price":null,"index_price":1.001}})"},
        {written(Request::make<Method::Cancel>(CancelRequest{id('1')})),
         R"({"Cancel":{"order_id":)" + order + "}}"},
        {written(Request::make<Method::Login>(LoginRequest{})), R"({"Login":{"session_id":null}})"},
        {written(Request::make<Method::Login>(LoginRequest{id('2')})),
         R"({"Login":{"session_id":")" + id_text('2') + R"("}})"},
        {written(Request::make<Method::Subscribe>(SubscribeRequest{})),
         R"({"Subscribe":{"asset":null}})"},
        {written(Request::make<Method::Subscribe>(SubscribeRequest{lbtc()})),
         R"({"Subscribe":{"asset":)" + asset + "}}"},
        {written(Request::make<Method::Unsubscribe>(UnsubscribeRequest{})),
         R"({"Unsubscribe":{"asset":null}})"},
        {written(Request::make<Method::Link>(LinkRequest{id('1')})),
         R"({"Link":{"order_id":)" + order + "}}"},
    };
    for (const auto& c : cases) {
        // Rows hold just the method object; the envelope is added here. The Cancel row, for
        // instance, is compared as {"Request":[{"Int":8},{"Cancel":{"order_id":"..."}}]}.
        EXPECT_EQ(c.text, R"({"Request":[{"Int":8},)" + c.expected + "]}");
    }
}

// Order terms with every required key; `more` is added inside the object.
std::string details(std::string_view side = R"("Maker")", std::string_view more = {}) {
    // `side` is inserted as raw JSON, so a caller supplies the quotes itself and can also pass an
    // object such as {"Taker":null}. The comma before `more` is added only when `more` has text,
    // which keeps the default object valid.
    return R"({"asset":")" + kId +
           R"(","bitcoin_amount":100000,"asset_amount":2600000,"price":26,"server_fee":200,)"
           R"("side":)" +
           std::string(side) + R"(,"send_bitcoins":true,"order_type":"Bitcoin","market":"Amp")" +
           (more.empty() ? "" : ",") + std::string(more) + "}";
}

// Matches what details() yields by default. Here `side` is the bare name without JSON quotes, the
// price 26 reads back as the floating-point 26.0, and the absent two_step shows as None.
std::string details_debug(std::string_view side = "Maker") {
    return "Details { asset: " + kId +
           ", bitcoin_amount: 100000, asset_amount: 2600000, price: 26.0, server_fee: 200, "
           "side: " +
           std::string(side) +
           ", send_bitcoins: true, order_type: Bitcoin, market: Amp, two_step: None }";
}

// The order's own two_step is written here, while the nested terms have none. That leaves a single
// `,"two_step":false` in the default text, which a row below relies on when it cuts the key out.
std::string created(std::string_view more = {}) {
    return R"({"order_id":")" + id_text('1') + R"(","details":)" + details() +
           R"(,"created_at":1700000000,"two_step":false)" + (more.empty() ? "" : ",") +
           std::string(more) + "}";
}

// Built during static initialisation from kId, by way of details_debug(), so it must stay below
// kId: objects in one source file are initialised in the order of their definitions. The fields
// follow the printed order, with expires_at before two_step, whatever order the JSON keys have.
const std::string kCreatedDebug = "OrderCreatedNotification { order_id: " + id_debug(1) +
                                  ", details: " + details_debug() +
                                  ", created_at: 1700000000, expires_at: None, two_step: false, "
                                  "own: None }";

TEST(OrderBook, ReadsOrderTermsAndTheOrdersOfTheBook) {
    // A failing row's third string is a piece of the input ending where the error belongs. For a
    // missing key that is the closing brace, since only there is the absence certain. A side may
    // be a plain string or an object with one key and null, but a second key in that object fails
    // at the comma. The 10 elements in the last row are the nine keys of details() plus the
    // optional two_step.
    const Row cases[] = {
        {details(), details_debug()},
        {details(R"("Maker")", R"("two_step":true)"),
         replaced(details_debug(), "two_step: None", "two_step: Some(true)")},
        {details(R"({"Taker":null})"), details_debug("Taker")},
        {details(R"("maker")"), "unknown variant `maker`, expected `Maker` or `Taker`",
         R"("maker")"},
        {details(R"({"Taker":null,"Maker":null})"), "expected value", R"(null,)"},
        {details(R"("Maker")", R"("order_type":"Asset")"), "duplicate field `order_type`",
         R"("Amp","order_type")"},
        {replaced(details(), R"("Bitcoin")", R"("Swap")"),
         "unknown variant `Swap`, expected `Bitcoin` or `Asset`", R"("Swap")"},
        {replaced(details(), R"("Amp")", R"("Nft")"),
         "unknown variant `Nft`, expected one of `Stablecoin`, `Amp`, `Token`", R"("Nft")"},
        {replaced(details(), R"(,"server_fee":200)", ""), "missing field `server_fee`",
         R"("Amp"})"},
        {"[]", "invalid length 0, expected struct Details with 10 elements", "[]"},
    };
    // The outcome is one text for success and failure alike, so both kinds of row share this
    // comparison. The input is printed on a mismatch to show which row failed.
    for (const auto& c : cases) {
        EXPECT_EQ(read_outcome<Details>(c.text), c.wanted()) << c.text;
    }

    // An explicit null gives the same order as an absent key, and the unknown key `later` is
    // skipped. Inside `own` the index price may be missing but `private` may not; that error
    // belongs to the inner closing brace, hence "true}". The row with 'z' keeps the id's length,
    // so the bad digit is the sole reason for its failure.
    const Row orders[] = {
        {created(), kCreatedDebug},
        {created(R"("expires_at":null,"own":null,"later":[1])"), kCreatedDebug},
        {created(R"("expires_at":1700086400,"own":{"private":true,"two_step":false})"),
         replaced(replaced(kCreatedDebug, "expires_at: None", "expires_at: Some(1700086400)"),
                  "own: None",
                  "own: Some(Own { index_price: None, private: true, two_step: false })")},
        {created(R"("own":{"index_price":1.01,"private":false,"two_step":true})"),
         replaced(kCreatedDebug, "own: None",
                  "own: Some(Own { index_price: Some(1.01), private: false, two_step: true })")},
        {created(R"("own":{"two_step":true})"), "missing field `private`", "true}"},
        // The top-level flag is required although the one in the terms is not.
        {replaced(created(), R"(,"two_step":false)", ""), "missing field `two_step`",
         "1700000000}"},
        {replaced(created(), id_text('1'), "z" + id_text('1').substr(1)),
         "Invalid character 'z' at position 0", id_text('1').substr(1) + "\""},
        {"\"" + id_text('1') + "\"",
         "invalid type: string \"" + id_text('1') + "\", expected struct OrderCreatedNotification",
         id_text('1') + "\""},
    };
    for (const auto& c : orders) {
        EXPECT_EQ(read_outcome<OrderCreatedNotification>(c.text), c.wanted()) << c.text;
    }
}

// Payloads are read here inside complete messages, so the method or notification name in the
// envelope decides which struct the payload becomes.
TEST(OrderBook, ReadsTheResultsAndNotificationsOfTheOrderMethods) {
    const std::string order = "\"" + id_text('1') + "\"";
    // Wraps a payload as the successful answer to request 8. The method name is repeated inside
    // "Ok", and the reader picks the result type from it.
    auto result = [](std::string_view method, std::string payload) {
        return R"({"Response":[{"Int":8},{"Ok":{")" + std::string(method) + R"(":)" + payload +
               "}}]}";
    };
    // Notifications carry no request id and no "Ok" layer, just the kind and its payload.
    auto notification = [](std::string_view kind, std::string payload) {
        return R"({"Notification":{")" + std::string(kind) + R"(":)" + payload + "}}";
    };
    // Edit and Cancel answer with null, read as None. Subscribe may omit the asset but not the
    // orders. The Link array is read by position: order id, details, index price. That index price
    // is a boolean, unlike the number of the same name in `own`, so 1.5 is refused. OrderRemoved
    // prints asset_id first although the JSON has order_id first, and its extra key `x` is
    // ignored.
    const Row cases[] = {
        {result("Submit", R"({"order_id":)" + order + R"(,"details":)" + details() + "}"),
         "Response(Some(Int(8)), Ok(Submit(SubmitResponse { order_id: " + id_debug(1) +
             ", details: " + details_debug() + " })))"},
        {result("Submit", R"({"order_id":)" + order + "}"), "missing field `details`", order + "}"},
        {result("Edit", "null"), "Response(Some(Int(8)), Ok(Edit(None)))"},
        {result("Cancel", "null"), "Response(Some(Int(8)), Ok(Cancel(None)))"},
        {result("Login",
                R"({"session_id":")" + id_text('2') + R"(","orders":[)" + created() + "]}"),
         "Response(Some(Int(8)), Ok(Login(LoginResponse { session_id: " + id_debug(2) +
             ", orders: [" + kCreatedDebug + "] })))"},
        {result("Login", R"({"orders":[]})"), "missing field `session_id`", "[]}"},
        {result("Subscribe", R"({"orders":[]})"),
         "Response(Some(Int(8)), Ok(Subscribe(SubscribeResponse { asset: None, orders: [] })))"},
        {result("Subscribe", R"({"asset":")" + kId + R"("})"), "missing field `orders`",
         kId + "\"}"},
        {result("Unsubscribe", R"({"asset":")" + kId + R"("})"),
         "Response(Some(Int(8)), Ok(Unsubscribe(UnsubscribeResponse { asset: Some(" + kId +
             ") })))"},
        {result("Link", "[" + order + "," + details() + ",true]"),
         "Response(Some(Int(8)), Ok(Link(LinkResponse { order_id: " + id_debug(1) +
             ", details: " + details_debug() + ", index_price: true })))"},
        {result("Link", R"({"order_id":)" + order + R"(,"details":)" + details() +
                            R"(,"index_price":1.5})"),
         "invalid type: floating point `1.5`, expected a boolean", "1.5"},

        {notification("OrderCreated", created()),
         "Notification(OrderCreated(" + kCreatedDebug + "))"},
        {notification("OrderRemoved",
                      R"({"order_id":)" + order + R"(,"asset_id":")" + kId + R"(","x":{}})"),
         "Notification(OrderRemoved(OrderRemovedNotification { asset_id: " + kId +
             ", order_id: " + id_debug(1) + " }))"},
        {notification("Complete", R"({"order_id":)" + order + R"(,"txid":null})"),
         "Notification(Complete(CompleteNotification { order_id: " + id_debug(1) +
             ", txid: None }))"},
        {notification("Complete",
                      R"({"order_id":)" + order + R"(,"txid":")" + id_text('3') + R"("})"),
         "Notification(Complete(CompleteNotification { order_id: " + id_debug(1) + ", txid: Some(" +
             id_text('3') + ") }))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_outcome(c.text), c.wanted()) << c.text;
    }
    // The names from to_string are the same spellings that the JSON uses for these values.
    EXPECT_EQ(to_string(OrderSide::Taker), "Taker");
    EXPECT_EQ(to_string(OrderType::Asset), "Asset");
}

}  // namespace
}  // namespace velmarin_api
