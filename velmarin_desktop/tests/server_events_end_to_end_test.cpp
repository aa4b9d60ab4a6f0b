// A wallet's trading-server link on the real executor against the fake trading server on
// 127.0.0.1, chosen as the regtest server through its environment variable: the requests of a
// connection, the answers and pushes the wallet keeps, a dropped link and the reconnection.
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
namespace api = velmarin_api;
namespace mkt = velmarin_api::mkt;
using fake_trading_server::ok;
using velmarin_wallet::account::Account;
using velmarin_wallet::network::Network;

struct ServerLink : ::testing::Test, ExecutorModel {
    fake_trading_server::Server trading;
    const elements::AssetId lbtc =
        velmarin_wallet::network::parameters(Network::Regtest).policy_asset;
    const elements::AssetId gold = build::asset(0x61);

    ServerLink() {
        with_ws_manager();
        env.set(std::string(velmarin_wallet::server_urls::kRegtestVariable), trading.base_url());
        start();
        model().server_urls = velmarin_wallet::server_urls::ServerUrls::from_env();
    }
    Model& model() { return harness->model(); }
    wallet::Wallet& w() { return model().wallets.begin()->second; }
    // The requests of one connection but its login, as "Method payload" in the order received.
    static std::vector<std::string> of(const std::vector<fake_trading_server::Request>& requests,
                                       std::size_t connection) {
        std::vector<std::string> out;
        for (const auto& request : requests) {
            if (request.connection != connection || request.method == "LoginClient") continue;
            const auto parsed = parse_request(request.text);
            out.push_back(parsed ? parsed->method + " " + parsed->payload : request.text);
        }
        return out;
    }
    std::vector<std::string> received(std::size_t connection) const {
        return of(trading.requests(), connection);
    }
    bool all_received(std::size_t connection, std::size_t count) const {
        return trading.wait_for_requests(
            [&](const auto& requests) { return of(requests, connection).size() >= count; });
    }
};

TEST_F(ServerLink, ConnectsAsksFollowsThePushesAndReconnects) {
    const auto peg_order = build::order_id(0x5c);
    // The answers the server gives to every request of these methods.
    trading.answer("Market", fake_trading_server::Answer{ok(
                                 "Market", R"({"list_markets":{"markets":[)" +
                                               codec::json::write(mkt::MarketInfo{{gold, lbtc}}) +
                                               R"(],"token_quotes":[]}})")});
    trading.answer(
        "ServerStatus",
        fake_trading_server::Answer{
            ok("ServerStatus", codec::json::write(build::server_status(Network::Regtest)))});
    trading.answer("SubscribeValue", fake_trading_server::Answer{ok("SubscribeValue", "{}")});
    trading.answer("PegStatus",
                   fake_trading_server::Answer{
                       ok("PegStatus", codec::json::write(build::peg_status(0x5c, true)))});
    // Prices of a zero and a negative among them, which the wallet drops.
    trading.answer("PortfolioPrices",
                   fake_trading_server::Answer{ok(
                       "PortfolioPrices", R"({"prices_usd":{")" + gold.to_string() + R"(":2.5,")" +
                                              build::asset(0x01).to_string() + R"(":0,")" +
                                              build::asset(0x02).to_string() + R"(":-4}})")});
    trading.answer("ConversionRates",
                   fake_trading_server::Answer{
                       ok("ConversionRates", R"({"usd_conversion_rates":{"EUR":0.9,"XXX":-1}})")});

    open_file("link.vmk", build::WalletContent(Network::Regtest)
                              .liquid(Account::P2wpkh)
                              .peg(0x5c, true, 1'700'000'000'000)
                              .rows());
    const auto expected = connect_requests(true, {peg_order});
    pump_until([&] { return w().server_connected; });
    ASSERT_TRUE(all_received(0, expected.size()));
    EXPECT_EQ(received(0), expected);

    pump_until(
        [&] { return w().server_status && w().markets && w().peg_statuses.contains(peg_order); });
    EXPECT_EQ(*w().server_status, build::server_status(Network::Regtest));
    ASSERT_EQ(w().markets->size(), 1u);
    ASSERT_EQ(w().market_assets.size(), 1u) << "the unknown asset is left out";
    EXPECT_EQ(w().market_assets[0].asset_id, lbtc);

    // The pushes, one after the other, each kept as it comes.
    trading.notify("SubscribedValue", codec::json::write(api::SubscribedValueNotification{
                                          api::subscribed_value::PegOutFixedFeeVsize{180}}));
    pump_until([&] {
        return w().subscribed_values.contains(api::SubscribedValueType::PegOutFixedFeeVsize);
    });
    auto status =
        build::peg_status(0x5c, true, {build::peg_tx(5000, api::PegTxState::Detected, 1)});
    trading.notify("PegStatus", codec::json::write(status));
    pump_until([&] { return !w().peg_statuses.at(peg_order).list.empty(); });
    EXPECT_EQ(w().peg_statuses.at(peg_order), status);
    const auto silver = build::asset(0x62);
    trading.notify("Market", R"({"market_added":)" +
                                 codec::json::write(mkt::MarketAddedNotif{{{silver, lbtc}}}) + "}");
    pump_until([&] { return w().markets->size() == 2; });
    trading.notify("Market", R"({"market_price":{"asset_pair":)" +
                                 codec::json::write(mkt::AssetPair{gold, lbtc}) +
                                 R"(,"ind_price":1.5,"last_price":null}})");
    pump_until([&] { return !w().market_prices.empty(); });
    EXPECT_EQ(w().market_prices.at({gold, lbtc}), (markets::Price{1.5, std::nullopt}));
    // The swap's transaction comes back for a new broadcast; text that is no transaction only
    // starts the account's fast sync.
    auto& account = w().accounts.at(Account::P2wpkh);
    account.account_id = velmarin_wallet::zorv_mng::AccountId{1};
    ASSERT_FALSE(account.fast_sync_timer);
    trading.notify("Market", R"({"tx_broadcast":{"tx":"not hex"}})");
    pump_until([&] { return w().accounts.at(Account::P2wpkh).fast_sync_timer.has_value(); });

    // The network's prices, valid ones only; the next turn of the cycle asks again.
    pump_until([&] {
        const auto prices = model().prices.find(Network::Regtest);
        return prices != model().prices.end() && !prices->second.prices_usd.empty() &&
               !prices->second.conversion_rates.empty();
    });
    const auto& prices = model().prices.at(Network::Regtest);
    EXPECT_EQ(prices.prices_usd, (std::map<elements::AssetId, double>{{gold, 2.5}}));
    EXPECT_EQ(prices.conversion_rates, (std::map<std::string, double>{{"EUR", 0.9}}));
    const auto count = [&](std::string_view prefix) {
        std::size_t n = 0;
        for (const auto& request : received(0)) n += request.starts_with(prefix);
        return n;
    };
    ASSERT_TRUE(prices.refresh_timer);
    harness->fire_timer(*prices.refresh_timer);
    ASSERT_TRUE(trading.wait_for_requests([&](const auto& requests) {
        std::size_t n = 0;
        for (const auto& request : of(requests, 0)) n += request.starts_with("ConversionRates ");
        return n == 2;
    }));
    EXPECT_EQ(count("PortfolioPrices "), 2u);

    // The asset details popup's supply: figures, and an answer without them.
    trading.answer(
        "AssetDetails",
        fake_trading_server::Answer{ok(
            "AssetDetails",
            R"({"asset_id":")" + gold.to_string() +
                R"(","name":"Gold","ticker":"GLD","precision":0,"icon_url":"","domain":"",)"
                R"("chain_stats":{"issued_amount":10,"burned_amount":3,"has_blinded_issuances":false}})")});
    harness->run([&](Model& m, Effects& e) { asset_details::open(m, w().id, gold, e); });
    pump_until([&] {
        return std::holds_alternative<asset_details::supply::Loaded>(model().asset_details->supply);
    });
    trading.answer(
        "AssetDetails",
        fake_trading_server::Answer{
            ok("AssetDetails",
               R"({"asset_id":")" + gold.to_string() +
                   R"(","name":"Gold","ticker":"GLD","precision":0,"icon_url":"","domain":""})")});
    harness->run([&](Model& m, Effects& e) { asset_details::open(m, w().id, gold, e); });
    pump_until([&] {
        return std::holds_alternative<asset_details::supply::Unavailable>(
            model().asset_details->supply);
    });

    // The link drops: prices go, the rest stays.
    trading.drop();
    pump_until([&] { return !w().server_connected; });
    EXPECT_TRUE(w().market_prices.empty());
    EXPECT_EQ(w().markets->size(), 2u);
    EXPECT_TRUE(w().server_status.has_value());
    EXPECT_TRUE(w().subscribed_values.contains(api::SubscribedValueType::PegOutFixedFeeVsize));

    // The session's reconnect timer fires; the new connection asks for everything again.
    std::optional<TimerId> reconnect;
    for (const auto& timer : harness->live_timers()) {
        if (timer.duration == velmarin_wallet::server::kFirstBackoff) reconnect = timer.id;
    }
    ASSERT_TRUE(reconnect);
    harness->fire_timer(*reconnect);
    pump_until([&] { return w().server_connected; });
    // The price refresh of the network is still pending: it is not asked for again.
    const auto again = connect_requests(true, {peg_order}, false);
    ASSERT_TRUE(all_received(1, again.size()));
    EXPECT_EQ(received(1), again);

    // Without a connected wallet at its next turn, the price cycle stops.
    trading.drop();
    pump_until([&] { return !w().server_connected; });
    harness->fire_timer(*model().prices.at(Network::Regtest).refresh_timer);
    EXPECT_FALSE(model().prices.at(Network::Regtest).refresh_timer);
}

}  // namespace
}  // namespace velmarin_desktop::model
