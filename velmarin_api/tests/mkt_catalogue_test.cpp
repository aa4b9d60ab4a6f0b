// The market catalogue inside the server API's "Market" method, result and notification: its
// snake_case names, `{}` for requests without data, and results that are always records.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velmarin_api/src/message.h"
#include "velmarin_api/tests/mkt_fixture.h"
#include "velmarin_api/tests/read_outcome.h"

namespace velmarin_api {
namespace {

using namespace velmarin_api::testing;

// As testing::message_outcome, without the position of an error.
std::string message_of(std::string_view text) {
    auto message = read_message(text);
    // Takes the bare message instead of what(), which would add line and column. Tests that
    // combine names of different lengths can then share one expected text.
    return message ? debug_text(*message) : message.error().message;
}

TEST(MktCatalogue, WritesMarketRequestsInsideMarketWithEmptyObjectsForNoData) {
    // The braces set the whole value to zero, so the txid is zero apart from the byte set next and
    // vout is 0.
    mkt::OutPoint first{};
    // The last stored byte is the first pair of digits in the text, hence "ab" followed by 62
    // zeros below.
    first.txid.bytes[31] = 0xab;
    // Copied after the txid is set, so the two outpoints differ in vout alone and the expected
    // texts differ only in ":0" and ":1".
    mkt::OutPoint second = first;
    second.vout = 1;
    const std::string txid = "ab" + std::string(62, '0');
    struct Case {
        std::string written;
        std::string expected;
    };
    // A request without fields writes {}, unlike the null of the outer methods. A list that
    // happens to be empty is still written under its key, as check_outpoints shows. An outpoint is
    // a single string made of the prefix "[elements]", the txid, a colon and vout.
    const Case cases[] = {
        {write_market(12, mkt::ListMarketsRequest{}),
         R"({"Request":[{"Int":12},{"Market":{"list_markets":{}}}]})"},
        {write_market(14, mkt::StopQuotesRequest{}),
         R"({"Request":[{"Int":14},{"Market":{"stop_quotes":{}}}]})"},
        {write_market(15, mkt::GetQuoteRequest{mkt::QuoteId{9}}),
         R"({"Request":[{"Int":15},{"Market":{"get_quote":{"quote_id":9}}}]})"},
        {write_market(16, mkt::RemoveUtxosRequest{{first, second}}),
         R"({"Request":[{"Int":16},{"Market":{"remove_utxos":{"utxos":["[elements])" + txid +
             R"(:0","[elements])" + txid + R"(:1"]}}}]})"},
        {write_market(17, mkt::CheckOutpointsRequest{}),
         R"({"Request":[{"Int":17},{"Market":{"check_outpoints":{"outpoints":[]}}}]})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.written, c.expected);
    }
}

// A result without fields still has to look like a record. An object passes whatever keys it
// holds, an array passes if it has no elements, and null, strings, numbers and booleans are
// refused.
TEST(MktCatalogue, ReadsResultsWithoutFieldsFromAnyObjectOrAnEmptyArrayOnly) {
    struct Form {
        std::string_view payload;
        std::string_view expected;  // "" when the result reads
    };
    // Texts that end in "struct " are unfinished on purpose: the loop below adds the record's
    // name. The two "trailing characters" rows name no record and are used as they stand.
    const Form forms[] = {
        {"{}", ""},
        {R"({"x":1,"y":{"z":[null]}})", ""},
        {"[]", ""},
        {" [ ] ", ""},
        {"null", "invalid type: null, expected struct "},
        {R"("")", R"(invalid type: string "", expected struct )"},
        {"0", "invalid type: integer `0`, expected struct "},
        {"true", "invalid type: boolean `true`, expected struct "},
        {"[1]", "trailing characters"},
        {"[{}]", "trailing characters"},
    };
    struct Result {
        std::string_view method;
        std::string_view variant;
        std::string_view record;
    };
    // Each row gives the name in JSON, the name of the variant and the name of the record, since
    // the debug text shows the last two.
    const Result results[] = {
        {"remove_utxos", "RemoveUtxos", "RemoveUtxosResponse"},
        {"stop_quotes", "StopQuotes", "StopQuotesResponse"},
        {"check_outpoints", "CheckOutpoints", "CheckOutpointsResponse"},
    };
    // Crosses three results with ten forms, 30 texts in all, to show that the rule does not depend
    // on the record.
    for (const auto& result : results) {
        for (const auto& form : forms) {
            std::string text = market_result(3, R"({")" + std::string(result.method) + R"(":)" +
                                                    std::string(form.payload) + "}");
            // For stop_quotes, the form {} expects Response(Some(Int(3)),
            // Ok(Market(StopQuotes(StopQuotesResponse)))), null expects "invalid type: null,
            // expected struct StopQuotesResponse", and [1] expects plain "trailing characters".
            std::string expected =
                form.expected.empty()
                    ? "Response(Some(Int(3)), Ok(Market(" + std::string(result.variant) + "(" +
                          std::string(result.record) + "))))"
                    : std::string(form.expected) +
                          (form.expected.ends_with("struct ") ? std::string(result.record) : "");
            EXPECT_EQ(message_of(text), expected) << text;
        }
    }
}

// Unlike the test before it, this one checks positions too. Names must match to the letter, and a
// market value must be an object with exactly one key: a bare name, an empty object and a second
// key are refused.
TEST(MktCatalogue, ReadsOnlyTheSnakeCaseNamesAsOneKeyObjects) {
    // The reader lists the names in this order in its error, so a new or moved method changes this
    // text as well.
    const std::string all_methods =
        "`list_markets`, `challenge`, `register`, `login`, `subscribe`, `unsubscribe`, "
        "`add_utxos`, `remove_utxos`, `add_order`, `edit_order`, `add_offline`, `cancel_order`, "
        "`resolve_gaid`, `start_quotes`, `stop_quotes`, `maker_sign`, `get_quote`, `taker_sign`, "
        "`get_order`, `chart_sub`, `chart_unsub`, `load_history`, `ack`, `check_outpoints`, "
        "`broadcast_tx`";
    // Notifications have a list of their own. The name `maker_sign` is in both, with a different
    // record behind it in each.
    const std::string all_kinds =
        "`market_added`, `market_removed`, `utxo_added`, `utxo_removed`, `own_order_created`, "
        "`own_order_removed`, `public_order_created`, `public_order_removed`, `quote`, "
        "`maker_sign`, `market_price`, `chart_update`, `history_updated`, `new_event`, "
        "`tx_broadcast`";
    // Its length enters one expected column. The payload of a notification starts at column 27,
    // the text up to the pair takes 32 characters and the pair 150, so it ends at column 208. The
    // brace after it is 209, and the comma before the second key is 210.
    const std::string pair = pair_json();
    struct Case {
        std::string text;
        std::string expected;
    };
    // With a one-digit id the market value starts at column 40. "ListMarkets" with its quotes is
    // 13 characters long, so the bare name fails at column 52, and inside an object, one brace
    // later, at 53. Repeating stop_quotes fails at the comma, column 57, before the second key is
    // looked at.
    const Case cases[] = {
        {market_result(3, R"("list_markets")"),
         "invalid type: unit variant, expected newtype variant at line 1 column 53"},
        {market_result(3, R"("ListMarkets")"),
         "unknown variant `ListMarkets`, expected one of " + all_methods + " at line 1 column 52"},
        {market_result(3, R"({"ListMarkets":{}})"),
         "unknown variant `ListMarkets`, expected one of " + all_methods + " at line 1 column 53"},
        {market_result(3, R"({"List_Markets":{}})"),
         "unknown variant `List_Markets`, expected one of " + all_methods + " at line 1 column 54"},
        {market_result(3, "{}"), "expected value at line 1 column 41"},
        {market_result(3, "null"), "expected value at line 1 column 40"},
        {market_result(3, "[]"), "expected value at line 1 column 40"},
        {market_result(3, R"({1:{}})"), "key must be a string at line 1 column 41"},
        {market_result(3, R"({"stop_quotes":{},"stop_quotes":{}})"),
         "expected value at line 1 column 57"},
        {R"({"Response":[{"Int":3},{"Ok":{"Market":{"stop_quotes":{})",
         "EOF while parsing an object at line 1 column 56"},
        {market_result(3, R"({"list_markets":{"markets":[],"token_quotes":[]}})"),
         "Response(Some(Int(3)), Ok(Market(ListMarkets(ListMarketsResponse { markets: [], "
         "token_quotes: [] }))))"},
        // A market request that the server refuses comes back as the envelope's error.
        {R"({"Response":[{"Int":3},{"Err":{"code":"UnknownUtxo","message":"gone"}}]})",
         R"(Response(Some(Int(3)), Err(Error { code: UnknownUtxo, message: "gone" })))"},

        {market_notification(R"({"market_removed":{"asset_pair":)" + pair + "}}"),
         "Notification(Market(MarketRemoved(MarketRemovedNotif { asset_pair: " + pair_debug() +
             " })))"},
        {market_notification(R"({"market_removed":{"asset_pair":)" + pair + R"(},"quote":{}})"),
         "expected value at line 1 column 210"},
        {market_notification(R"("market_removed")"),
         "invalid type: unit variant, expected newtype variant at line 1 column 42"},
        {market_notification(R"({"MarketRemoved":{}})"),
         "unknown variant `MarketRemoved`, expected one of " + all_kinds + " at line 1 column 42"},
        {market_notification("{}"), "expected value at line 1 column 28"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testing::message_outcome(c.text), c.expected) << c.text;
    }
}

// Every market method writes its own record under its own name, `{}` when it has no fields.
TEST(MktCatalogue, WritesEachMethodWithItsOwnRecord) {
    // The method is needed as a compile-time index, so an index sequence is expanded in place of a
    // loop. The fold over the comma operator runs the inner lambda once for each index, in order.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                // Relies on the methods being numbered in the same order as the alternatives of
                // mkt::Request. If they drift apart, the name in the text no longer fits the
                // record.
                constexpr auto kMethod = static_cast<mkt::Method>(I);
                std::string text = write_market(1, mkt::Request(std::in_place_index<I>));
                // Ends with the brace that opens the record, so the next character in the text
                // tells whether the record has fields.
                std::string head = R"({"Request":[{"Int":1},{"Market":{")" +
                                   std::string(mkt::to_string(kMethod)) + R"(":{)";
                EXPECT_TRUE(text.starts_with(head)) << text;
                // These three requests are the ones without fields. A field added to one of them,
                // or a new request without any, has to be reflected here.
                bool no_fields = kMethod == mkt::Method::ListMarkets ||
                                 kMethod == mkt::Method::Challenge ||
                                 kMethod == mkt::Method::StopQuotes;
                // For list_markets the text goes on with "}" directly after the head; for a record
                // with fields it goes on with the quote of the first key.
                EXPECT_EQ(text.substr(head.size(), 1) == "}", no_fields) << text;
            }(),
            ...);
    }(std::make_index_sequence<mkt::kMethodCount>{});
}

// Each name reaches its own record: an empty object names the record's first required key, or
// reads when the record has none.
TEST(MktCatalogue, HandsEachNameToItsOwnRecord) {
    struct Case {
        std::string_view name;
        std::string_view expected;
    };
    // The rows follow the numbering of mkt::Method, because the loop turns a row's index back into
    // a method. A row in the wrong place fails the name check.
    const Case results[] = {
        {"list_markets", "missing field `markets`"},
        {"challenge", "missing field `challenge`"},
        {"register", "missing field `token`"},
        {"login", "missing field `orders`"},
        {"subscribe", "missing field `orders`"},
        {"unsubscribe", "Response(Some(Int(3)), Ok(Market(Unsubscribe(UnsubscribeResponse))))"},
        {"add_utxos", "missing field `utxos`"},
        {"remove_utxos", "Response(Some(Int(3)), Ok(Market(RemoveUtxos(RemoveUtxosResponse))))"},
        {"add_order", "missing field `order`"},
        {"edit_order", "missing field `order`"},
        {"add_offline", "missing field `order`"},
        {"cancel_order", "Response(Some(Int(3)), Ok(Market(CancelOrder(CancelOrderResponse))))"},
        {"resolve_gaid", "missing field `address`"},
        {"start_quotes", "missing field `quote_sub_id`"},
        {"stop_quotes", "Response(Some(Int(3)), Ok(Market(StopQuotes(StopQuotesResponse))))"},
        {"maker_sign", "Response(Some(Int(3)), Ok(Market(MakerSign(MakerSignResponse))))"},
        {"get_quote", "missing field `pset`"},
        {"taker_sign", "missing field `txid`"},
        {"get_order", "missing field `asset_pair`"},
        {"chart_sub", "missing field `data`"},
        {"chart_unsub", "Response(Some(Int(3)), Ok(Market(ChartUnsub(ChartUnsubResponse))))"},
        {"load_history", "missing field `list`"},
        {"ack", "Response(Some(Int(3)), Ok(Market(Ack(AckResponse))))"},
        {"check_outpoints",
         "Response(Some(Int(3)), Ok(Market(CheckOutpoints(CheckOutpointsResponse))))"},
        {"broadcast_tx", "missing field `txid`"},
    };
    // Stops the build when a method is added without a row, so the table cannot fall behind the
    // enum.
    static_assert(std::size(results) == mkt::kMethodCount);
    for (std::size_t k = 0; k < std::size(results); ++k) {
        const auto& c = results[k];
        // Ties the row to its method before its name is used to build the text.
        EXPECT_EQ(mkt::to_string(static_cast<mkt::Method>(k)), c.name);
        // An empty object is the shortest payload that still reaches the record's reader, and that
        // reader's complaint identifies the record.
        std::string text = market_result(3, R"({")" + std::string(c.name) + R"(":{}})");
        EXPECT_EQ(message_of(text), c.expected) << text;
    }

    // Nothing is indexed by position here, so the order of these rows is free. Compare maker_sign:
    // as a result it reads from {}, while as a notification it needs quote_id.
    const Case notifications[] = {
        {"market_added", "missing field `market`"},
        {"market_removed", "missing field `asset_pair`"},
        {"utxo_added", "missing field `utxo`"},
        {"utxo_removed", "missing field `utxo`"},
        {"own_order_created", "missing field `order`"},
        {"own_order_removed", "missing field `order_id`"},
        {"public_order_created", "missing field `order`"},
        {"public_order_removed", "missing field `asset_pair`"},
        {"quote", "missing field `quote_sub_id`"},
        {"maker_sign", "missing field `quote_id`"},
        {"market_price", "missing field `asset_pair`"},
        {"chart_update", "missing field `asset_pair`"},
        {"history_updated", "missing field `order`"},
        {"new_event", "missing field `event`"},
        {"tx_broadcast", "missing field `tx`"},
    };
    for (const auto& c : notifications) {
        std::string text = market_notification(R"({")" + std::string(c.name) + R"(":{}})");
        EXPECT_EQ(message_of(text), c.expected) << text;
    }
}

// The payload [] carries no hint of its record, so the method can come only from the key.
TEST(MktCatalogue, TellsResultsApartByTheirMethod) {
    auto message = read_message(market_result(3, R"({"check_outpoints":[]})"));
    ASSERT_TRUE(message.has_value());
    const auto& result = std::get<Response>(std::get<ResponseBody>(*message).result);
    // Has to hold before the next line, where std::get throws if the result is not a market
    // result.
    ASSERT_EQ(result.method(), Method::Market);
    // A market result has two methods: the outer one says Market, the inner one says which market
    // call was answered.
    EXPECT_EQ(std::get<mkt::Response>(result).method(), mkt::Method::CheckOutpoints);
}

}  // namespace
}  // namespace velmarin_api
