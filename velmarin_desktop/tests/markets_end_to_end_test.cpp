// The Markets tab on the real executor against the fake trading server on 127.0.0.1: the market
// list, the book and chart subscriptions, their pushes, and the subscriptions again once the
// dropped link is back.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/codec/src/json/codec.h"
#include "testing/fakes/fake_trading_server/src/server.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_desktop/tests/server_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace build = testing_model_harness::build;
namespace mkt = velmarin_api::mkt;
using fake_trading_server::Answer;
using fake_trading_server::ok;
using velmarin_wallet::account::Account;
using velmarin_wallet::network::Network;

// Joins a model run by the real executor to a server in the same process. Tests script the
// server's answers, open a wallet, and pump until the model shows what the answers or pushes
// should cause. Members are built before the constructor's body, so the server's address is known
// there.
struct MarketsEndToEnd : ::testing::Test, ExecutorModel {
    fake_trading_server::Server trading;
    const elements::AssetId lbtc =
        velmarin_wallet::network::parameters(Network::Regtest).policy_asset;
    const elements::AssetId gold = build::asset(0x61);
    const mkt::AssetPair pair{gold, lbtc};

    MarketsEndToEnd() {
        with_ws_manager();
        // Has to be set before from_env below reads it; otherwise the wallet would not connect to
        // the fake server.
        env.set(std::string(velmarin_wallet::server_urls::kRegtestVariable), trading.base_url());
        start();
        model().server_urls = velmarin_wallet::server_urls::ServerUrls::from_env();
    }
    Model& model() { return harness->model(); }
    wallet::Wallet& w() { return model().wallets.begin()->second; }
    markets::Page& page() { return *model().markets; }
    // Null while the book is loading or has failed. Pushes and reconnects can replace the state,
    // so fetch the pointer again after each pump. The page has to exist, as page() doesn't check
    // for it.
    const auto* book() { return std::get_if<markets::book::Loaded>(&page().book); }
    const auto* chart() { return std::get_if<ui::market_chart::Loaded>(&page().chart); }

    std::string order_json(std::uint64_t id, std::string_view dir, double price) const {
        return fmt::format(R"({{"order_id":{},"asset_pair":{},"trade_dir":"{}","amount":{},)"
                           R"("price":{},"online":true}})",
                           id, codec::json::write(pair), dir, 1000 * id, price);
    }
    static std::string point_json(std::string_view time, double close) {
        return fmt::format(R"({{"time":"{}","open":1,"close":{},"high":9,"low":0.5,"volume":2}})",
                           time, close);
    }
    // The payloads of the market requests of one connection.
    static std::vector<std::string> market_requests(
        const std::vector<fake_trading_server::Request>& requests, std::size_t connection) {
        // Connections count from 0, so the link after the drop is 1. Requests of other methods are
        // left out, which keeps the comparison to the market calls and their order.
        std::vector<std::string> out;
        for (const auto& request : requests) {
            if (request.connection != connection || request.method != "Market") continue;
            out.push_back(request.payload);
        }
        return out;
    }
    std::string subscribe_text(std::string_view method) const {
        return fmt::format(R"({{"{}":{{"asset_pair":{}}}}})", method, codec::json::write(pair));
    }
};

TEST_F(MarketsEndToEnd, SubscribesFollowsThePushesAndSubscribesAgainAfterTheLinkDrops) {
    // Scripted before the wallet opens, since its link asks for the market list at once. The same
    // answers serve the second connection, so a new subscription gives the book with order 1
    // alone.
    trading.answer("Market.list_markets",
                   Answer{ok("Market", R"({"list_markets":{"markets":[)" +
                                           codec::json::write(mkt::MarketInfo{pair}) +
                                           R"(],"token_quotes":[]}})")});
    trading.answer("Market.subscribe",
                   Answer{ok("Market", R"({"subscribe":{"orders":[)" + order_json(1, "Buy", 0.5) +
                                           R"(],"timestamp":1700000000000}})")});
    trading.answer(
        "Market.chart_sub",
        Answer{ok("Market", R"({"chart_sub":{"data":[)" + point_json("2026-12-01", 3) + "]}}")});

    open_file("markets.vmk", build::WalletContent(Network::Regtest).liquid(Account::P2wpkh).rows());
    pump_until([&] { return w().server_connected && w().markets.has_value(); });
    harness->ui(ui::msg::Main{ui::main_msg::Markets{}});
    // The page is tested first because book() and chart() read through it. Waiting for both means
    // both subscriptions were answered.
    pump_until([&] { return model().markets && book() && chart(); });
    EXPECT_EQ(page().selected, pair);
    EXPECT_EQ(book()->orders.size(), 1u);
    ASSERT_EQ(chart()->candles->size(), 1u);

    trading.notify("Market",
                   R"({"public_order_created":{"order":)" + order_json(2, "Sell", 0.6) + "}}");
    pump_until([&] { return book() && book()->orders.size() == 2; });
    trading.notify("Market", R"({"chart_update":{"asset_pair":)" + codec::json::write(pair) +
                                 R"(,"update":)" + point_json("2026-12-02", 4) + "}}");
    pump_until([&] { return chart() && chart()->candles->size() == 2; });
    // The pushed point has a new time, so it was appended behind the first candle instead of
    // replacing it.
    EXPECT_EQ(chart()->candles->back().close, 4);
    // The view has both sides of the book.
    const auto stack = model().view();
    const auto shown = std::ranges::find_if(
        stack, [](const ui::UiPage& p) { return std::holds_alternative<ui::page::Markets>(p); });
    ASSERT_NE(shown, stack.end());
    const auto& market = std::get<ui::page::Markets>(*shown).market;
    ASSERT_TRUE(market);
    EXPECT_EQ(market->bids.size(), 1u);
    EXPECT_EQ(market->asks.size(), 1u);
    // The pushed sell order at 0.6. The quote is L-BTC, so the price has 8 decimals.
    EXPECT_EQ(market->asks[0].price, "0.60000000");

    trading.drop();
    pump_until([&] { return !w().server_connected; });
    EXPECT_FALSE(page().subscribed);
    EXPECT_FALSE(book());
    // The book is dropped because missed pushes would leave it wrong without notice, while the old
    // candles stay on show.
    EXPECT_TRUE(chart());

    std::optional<TimerId> reconnect;
    for (const auto& timer : harness->live_timers()) {
        // The timer is known by its duration alone. Firing it by hand below starts the reconnect
        // without waiting for the real delay.
        if (timer.duration == velmarin_wallet::server::kFirstBackoff) reconnect = timer.id;
    }
    ASSERT_TRUE(reconnect);
    harness->fire_timer(*reconnect);
    pump_until([&] { return w().server_connected && page().subscribed && book(); });
    EXPECT_EQ(book()->orders.size(), 1u);  // the book as the new subscription gave it
    // The pump above waits for the book but not for the chart, so the third request may not have
    // reached the server yet. Without this wait the comparison below could run too early.
    ASSERT_TRUE(trading.wait_for_requests(
        [&](const auto& requests) { return market_requests(requests, 1).size() >= 3; }));
    const std::vector<std::string> first{R"({"list_markets":{}})", subscribe_text("subscribe"),
                                         subscribe_text("chart_sub")};
    const auto requests = trading.requests();
    EXPECT_EQ(market_requests(requests, 0), first);
    EXPECT_EQ(market_requests(requests, 1), first);  // nothing unsubscribed in between
}

}  // namespace
}  // namespace velmarin_desktop::model
