// The trade history with its states, the price charts of the markets, and the maker's signing of
// a swap.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/codec/src/json/codec.h"
#include "velmarin_api/src/message.h"
#include "velmarin_api/src/mkt/history.h"
#include "velmarin_api/src/mkt/maker_signing.h"
#include "velmarin_api/tests/mkt_fixture.h"
#include "velmarin_api/tests/read_outcome.h"

namespace velmarin_api::mkt {
namespace {

using namespace velmarin_api::testing;

// A history entry with every required key; `more` is added inside the object.
std::string entry(std::string_view status = R"("Confirmed")", std::string_view more = {}) {
    // `status` is put in as raw JSON, so a caller passes the quotes along with a name and can also
    // pass a number or an object. `more` goes in after the status, with a comma before it unless
    // it is empty, which keeps the object well formed.
    return R"({"id":11,"order_id":42,"asset_pair":)" + pair_json() +
           R"(,"trade_dir":"Buy","base_amount":100000,"quote_amount":2550000,"price":25.5,)"
           R"("status":)" +
           str(status) + (more.empty() ? "" : ",") + str(more) + "}";
}

std::string entry_debug(std::string_view status = "Confirmed") {
    // Here the status is the bare name without quotes, as debug text shows it. The keys appear in
    // the record's own order, with the optional ones as None even though entry() leaves them out.
    return "HistoryOrder { id: HistId(11), order_id: OrdId(42), client_order_id: None, "
           "asset_pair: " +
           pair_debug() +
           ", trade_dir: Buy, base_amount: 100000, quote_amount: 2550000, "
           "price: NormalFloat(25.5), txid: None, status: " +
           str(status) + " }";
}

TEST(MktHistory, ReadsEachStateFromItsNameOrItsOneKeyObject) {
    // In the order of the HistStatus values, because the loop turns each index into a state and
    // compares its name.
    const std::string_view names[] = {"Mempool", "Confirmed", "TxConflict",      "TxNotFound",
                                      "Elapsed", "Cancelled", "UtxoInvalidated", "Replaced"};
    for (std::size_t k = 0; k < std::size(names); ++k) {
        const std::string name(names[k]);
        EXPECT_EQ(to_string(static_cast<HistStatus>(k)), name);
        EXPECT_EQ(read_outcome<HistoryOrder>(entry("\"" + name + "\"")), entry_debug(name));
        // The object form with null means the same as the bare name, so both must give the same
        // debug text.
        EXPECT_EQ(read_outcome<HistoryOrder>(entry(R"({")" + name + R"(":null})")),
                  entry_debug(name));
    }
    // Shared end of the errors for unknown names, listing the states in the same order as the
    // table above.
    const std::string all =
        "expected one of `Mempool`, `Confirmed`, `TxConflict`, `TxNotFound`, `Elapsed`, "
        "`Cancelled`, `UtxoInvalidated`, `Replaced`";
    // Names are case-sensitive, so "mempool" is unknown. A known name as key must have null as its
    // value; 1 is refused. Each error row also gives a piece of its input that ends at the
    // character the error is about.
    const Row cases[] = {
        {entry(R"("mempool")"), "unknown variant `mempool`, " + all, R"("mempool")"},
        {entry(R"({"Pending":null})"), "unknown variant `Pending`, " + all, R"("Pending")"},
        {entry("1"), "expected value", R"("status":1)"},
        {entry(R"({"Mempool":1})"), "invalid type: integer `1`, expected unit", R"({"Mempool":1)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_outcome<HistoryOrder>(c.text), c.wanted()) << c.text;
    }
}

TEST(MktHistory, ReadsHistoryEntriesWithOrWithoutTheirOptionalKeys) {
    const std::string txid_debug = "Some(" + str(kTxid) + ")";
    // The txid is given in upper case and shown in lower case. In the array form each position
    // counts, so an absent client_order_id or txid needs a null; dropping the status leaves 9
    // elements of 10. The price 1e-310 is a valid double but smaller than the smallest normal one,
    // about 2.2e-308, and is refused. The error writes it out in full, with 309 zeros between the
    // point and the 1.
    const Row cases[] = {
        {entry(), entry_debug()},
        {entry(R"("Confirmed")", R"("client_order_id":null,"txid":null)"), entry_debug()},
        {entry(R"("Confirmed")",
               R"("client_order_id":"mine-1","txid":")" + testing::upper(kTxid) + "\""),
         replaced(
             replaced(entry_debug(), "client_order_id: None", R"(client_order_id: Some("mine-1"))"),
             "txid: None", "txid: " + txid_debug)},
        {"[11,42,null," + pair_json() + R"(,"Buy",100000,2550000,25.5,null,"Confirmed"])",
         entry_debug()},
        {"[11,42,null," + pair_json() + R"(,"Buy",100000,2550000,25.5,null])",
         "invalid length 9, expected struct HistoryOrder with 10 elements", "null]"},
        {entry(R"("Confirmed")", R"("txid":"ab")"), "Invalid string length", R"("ab")"},
        {replaced(entry(), "25.5", "1e-310"),
         "invalid float value: 0." + std::string(309, '0') + "1", "1e-310"},
        {replaced(entry(), R"("quote_amount":2550000,)", ""), "missing field `quote_amount`",
         R"("Confirmed"})"},
        {replaced(entry(), R"(,"status":"Confirmed")", ""), "missing field `status`", "25.5}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_outcome<HistoryOrder>(c.text), c.wanted()) << c.text;
    }
}

TEST(MktHistory, WritesTheRequestsAndReadsTheResultsOfHistoryAndCharts) {
    using velmarin_types::timestamp_ms::TimestampMs;
    // Optional values that are not set are written as null rather than left out. The second row
    // fills the record by position: start_time 1, end_time 2, skip 20, count 10. Swapping the last
    // two would still compile, and the expected text is what would catch it.
    const Row writes[] = {
        {write_market(40, LoadHistoryRequest{}),
         R"({"Request":[{"Int":40},{"Market":{"load_history":{"start_time":null,"end_time":null,)"
         R"("skip":null,"count":null}}}]})"},
        {write_market(40, LoadHistoryRequest{TimestampMs{1}, TimestampMs{2}, 20, 10}),
         R"({"Request":[{"Int":40},{"Market":{"load_history":{"start_time":1,"end_time":2,)"
         R"("skip":20,"count":10}}}]})"},
        // "chart_unsub" is "chart_sub" under its own name.
        {write_market(41, ChartSubRequest{pair()}),
         R"({"Request":[{"Int":41},{"Market":{"chart_sub":{"asset_pair":)" + pair_json() + "}}}]}"},
        {write_market(42, ChartUnsubRequest{pair()}),
         R"({"Request":[{"Int":42},{"Market":{"chart_unsub":{"asset_pair":)" + pair_json() +
             "}}}]}"},
    };
    for (const auto& c : writes) {
        EXPECT_EQ(c.text, c.expected);
    }

    // The keys run open, close, high, low, so close comes before high. Whole numbers are used on
    // purpose to show that they are accepted as prices and volumes.
    const std::string candle =
        R"({"time":"2024-01-01T00:00:00Z","open":1,"close":2.5,"high":3,"low":0.5,"volume":10})";
    // The same candle as the reader shows it: whole numbers gain ".0" because they are stored as
    // floating point, and the time stays the text it was.
    const std::string candle_debug =
        R"(ChartPoint { time: "2024-01-01T00:00:00Z", open: 1.0, close: 2.5, high: 3.0, )"
        "low: 0.5, volume: 10.0 }";
    // `total` is taken as sent and not compared with the list: one row has two entries and a total
    // of 17. The chart_unsub result has no fields, so its asset_pair is skipped as an unknown key
    // and may even be a number. A record with fields does not accept an empty array, as chart_sub
    // shows.
    const Row reads[] = {
        {market_result(40, R"({"load_history":{"list":[],"total":0}})"),
         "Response(Some(Int(40)), Ok(Market(LoadHistory(LoadHistoryResponse { list: [], "
         "total: 0 }))))"},
        {market_result(40, R"({"load_history":{"list":[)" + entry() + "," + entry(R"("Elapsed")") +
                               R"(],"total":17}})"),
         "Response(Some(Int(40)), Ok(Market(LoadHistory(LoadHistoryResponse { list: [" +
             entry_debug() + ", " + entry_debug("Elapsed") + "], total: 17 }))))"},
        {market_result(40, R"({"load_history":{"list":[]}})"), "missing field `total`", "[]}"},
        {market_notification(R"({"history_updated":{"order":)" + entry() + R"(,"is_new":true}})"),
         "Notification(Market(HistoryUpdated(HistoryUpdatedNotif { order: " + entry_debug() +
             ", is_new: true })))"},
        {market_notification(R"({"history_updated":[)" + entry() + "]}"),
         "invalid length 1, expected struct HistoryUpdatedNotif with 2 elements", "}]"},
        {market_result(41, R"({"chart_sub":{"data":[)" + candle + "]}}"),
         "Response(Some(Int(41)), Ok(Market(ChartSub(ChartSubResponse { data: [" + candle_debug +
             "] }))))"},
        {market_result(41, R"({"chart_sub":[]})"),
         "invalid length 0, expected struct ChartSubResponse with 1 element", "[]"},
        {market_result(42, R"({"chart_unsub":{"asset_pair":1}})"),
         "Response(Some(Int(42)), Ok(Market(ChartUnsub(ChartUnsubResponse))))"},
        // Keys in any order.
        {market_notification(R"({"chart_update":{"update":)" + candle + R"(,"asset_pair":)" +
                             pair_json() + "}}"),
         "Notification(Market(ChartUpdate(ChartUpdateNotif { asset_pair: " + pair_debug() +
             ", update: " + candle_debug + " })))"},
        {market_notification(R"({"chart_update":{"update":)" + candle + "}}"),
         "missing field `asset_pair`", candle + "}"},
    };
    for (const auto& c : reads) {
        // The text is printed on failure because most rows are assembled from helpers and cannot
        // be read off the table.
        EXPECT_EQ(message_outcome(c.text), c.wanted()) << c.text;
    }
}

TEST(MktMakerSigning, ReadsTheRequestToSignAndWritesTheSignedPset) {
    // Handled as plain text in this test: it must come out of the reader and the writer unchanged.
    // A row below uses "p" instead, so the reader does not check what the string holds.
    const std::string pset = "cHNldP8BAgQCAAAAAQQBAAEFAQABBgEDAfsEAgAAAAA=";
    const std::string info_debug =
        "MakerSwapInfo { order_id: OrdId(42), price: NormalFloat(25.5), base_amount: 1000, "
        "quote_amount: 25500 }";
    // The first row gives one order twice, as an array and as an object with its keys reversed, so
    // the same debug text is expected two times. An order with three of its four elements is
    // refused, and so is the price 5e-324, the smallest positive double, which is far below the
    // normal range.
    const Row cases[] = {
        {R"({"maker_sign":{"quote_id":9,"orders":[[42,25.5,1000,25500],)"
         R"({"quote_amount":25500,"base_amount":1000,"price":25.5,"order_id":42}],"pset":")" +
             pset + R"("}})",
         "Notification(Market(MakerSign(MakerSignNotif { quote_id: QuoteId(9), orders: [" +
             info_debug + ", " + info_debug + "], pset: \"" + pset + "\" })))"},
        {R"({"maker_sign":{"quote_id":9,"orders":[],"pset":"p"}})",
         R"(Notification(Market(MakerSign(MakerSignNotif { quote_id: QuoteId(9), orders: [], )"
         "pset: \"p\" })))"},
        {R"({"maker_sign":{"quote_id":9,"orders":[]}})", "missing field `pset`", "[]}"},
        {R"({"maker_sign":[9,[]]})",
         "invalid length 2, expected struct MakerSignNotif with 3 elements", "[]]"},
        {R"({"maker_sign":{"quote_id":9,"orders":[[42,25.5,1000]],"pset":"p"}})",
         "invalid length 3, expected struct MakerSwapInfo with 4 elements", "1000]"},
        {R"({"maker_sign":{"quote_id":9,"orders":[[42,5e-324,1,1]],"pset":"p"}})",
         "invalid float value: 0." + std::string(323, '0') + "5", "5e-324"},
        {R"({"maker_sign":{"quote_id":9,"orders":[{"order_id":1}],"pset":"p"}})",
         "missing field `price`", R"(1})"},
        {R"({"maker_sign":{"quote_id":9,"orders":["x"],"pset":"p"}})",
         R"(invalid type: string "x", expected struct MakerSwapInfo)", R"("x")"},
    };
    for (const auto& c : cases) {
        // The table holds just the market part. The row is built again around the full
        // notification so that wanted() works from the very text that is read, where each position
        // lies further right.
        Row row{market_notification(c.text), c.expected, c.needle};
        EXPECT_EQ(message_outcome(row.text), row.wanted()) << row.text;
    }

    // The answer carries the quote's id and the pset but not the orders, so the id is what links
    // it to the notification.
    EXPECT_EQ(write_market(43, MakerSignRequest{QuoteId{9}, pset}),
              R"({"Request":[{"Int":43},{"Market":{"maker_sign":{"quote_id":9,"pset":")" + pset +
                  R"("}}}]})");
    // Under "Ok" the same name is the method's result, which has no fields.
    for (std::string_view payload : {"{}", R"({"quote_id":9,"pset":"p"})"}) {
        // Run with an empty object and with the fields of the request. Both give the same empty
        // result, since unknown keys are skipped and the place under "Ok" decides which maker_sign
        // record is read.
        EXPECT_EQ(message_outcome(market_result(43, R"({"maker_sign":)" + str(payload) + "}")),
                  "Response(Some(Int(43)), Ok(Market(MakerSign(MakerSignResponse))))");
    }
}

}  // namespace
}  // namespace velmarin_api::mkt
