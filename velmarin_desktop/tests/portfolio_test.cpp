// The fiat prices of a network, their refresh cycle and the main page's balance rows and totals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/base/src/log.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_desktop/tests/server_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace build = testing_model_harness::build;
namespace api = velmarin_api;
using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
using velmarin_wallet::network::Network;

// Test wallets below are on Testnet, so this is the asset whose price also values Bitcoin coins
// and the Bitcoin total.
const elements::AssetId kLbtc = velmarin_wallet::network::parameters(Network::Testnet).policy_asset;
const elements::AssetId kGold = build::asset(0x61);

// The name is derived from the ticker and the image is fixed at 9; the row test below expects
// both, "GLD name" and ImageId{9}.
wallet::AssetBalance entry(const elements::AssetId& asset, std::uint64_t amount,
                           std::uint8_t precision, std::string ticker) {
    return wallet::AssetBalance{ticker + " name", ticker, asset, amount, ui::ImageId{9}, precision};
}

// The value is the amount scaled by its precision, times the USD price, times the currency's rate.
// 150'000'000 with precision 8 is 1.5 units, so 3.0 USD at a price of 2.0 and 1.5 EUR at a rate of
// 0.5. USD needs no rate entry; a missing rate or a missing price gives no value instead of zero.
TEST(PortfolioValue, ConvertsThroughTheUsdPriceAndTheRate) {
    portfolio::Prices prices;
    prices.prices_usd = {{kGold, 2.0}};
    prices.conversion_rates = {{"EUR", 0.5}};
    EXPECT_EQ(prices.value("USD", kGold, 150'000'000, 8), 3.0);
    EXPECT_EQ(prices.value("EUR", kGold, 150'000'000, 8), 1.5);
    EXPECT_EQ(prices.value("CHF", kGold, 150'000'000, 8), std::nullopt);
    EXPECT_EQ(prices.value("USD", kLbtc, 1, 8), std::nullopt);
    // Codes are compared as they stand.
    EXPECT_EQ(prices.value("usd", kGold, 100, 2), std::nullopt);
}

TEST(PortfolioView, RowsValuesAndTotals) {
    struct Case {
        std::string what;
        std::vector<BtcAccount> bitcoin;
        bool liquid;
        std::map<elements::AssetId, double> prices;
        std::map<std::string, double> rates;
        std::string currency;
        std::vector<std::optional<std::string>> values;  // per row
        std::optional<std::string> total;
        std::optional<std::string> total_btc;
    };
    // In the first case 1'000'000 with precision 8 is 0.01, worth 500.00 USD, and the gold adds
    // 3.00; 503 / 50'000 gives the 0.01006000 of the Bitcoin total. Without a EUR rate the total
    // is still shown, as 0.00, because prices are there; without any prices it is absent. A
    // missing policy price leaves out that row's value and the Bitcoin total, but not the fiat
    // total.
    const Case cases[] = {
        {"USD",
         {},
         true,
         {{kGold, 2.0}, {kLbtc, 50'000.0}},
         {},
         "USD",
         {std::string("500.00 USD"), std::string("3.00 USD")},
         "503.00 USD",
         "0.01006000 tLBTC"},
        {"EUR without a rate",
         {},
         true,
         {{kGold, 2.0}, {kLbtc, 50'000.0}},
         {{"CHF", 0.9}},
         "EUR",
         {std::nullopt, std::nullopt},
         "0.00 EUR",
         std::nullopt},
        {"no prices",
         {},
         true,
         {},
         {{"EUR", 0.9}},
         "EUR",
         {std::nullopt, std::nullopt},
         std::nullopt,
         std::nullopt},
        {"no policy price",
         {},
         true,
         {{kGold, 2.0}},
         {},
         "USD",
         {std::nullopt, std::string("3.00 USD")},
         "3.00 USD",
         std::nullopt},
        {"Bitcoin only",
         {BtcAccount::P2wpkh},
         false,
         {{kLbtc, 50'000.0}},
         {{"EUR", 0.5}},
         "EUR",
         {std::string("0.50 EUR")},
         "0.50 EUR",
         "0.00002000 tBTC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wallet::Wallet w;
        w.network = Network::Testnet;
        // The coin of 2'000 satoshis is priced by the policy asset: 0.00002 * 50'000 is 1 USD, or
        // 0.50 EUR at a rate of 0.5. With no Liquid account the Bitcoin total carries the ticker
        // tBTC instead of tLBTC.
        for (const auto kind : c.bitcoin) {
            w.btc_accounts[kind].utxos = {build::btc_coin(build::txid(1), 0, 2'000)};
        }
        if (c.liquid) {
            w.accounts.emplace(Account::P2wpkh, test_account());
            w.balances = {entry(kLbtc, 1'000'000, 8, "tLBTC"), entry(kGold, 150'000'000, 8, "GLD")};
        }
        portfolio::Prices prices;
        prices.prices_usd = c.prices;
        prices.conversion_rates = c.rates;
        const auto view = portfolio::view(w, prices, c.currency);
        std::vector<std::optional<std::string>> values;
        for (const auto& row : view.balances) values.push_back(row.value);
        EXPECT_EQ(values, c.values);
        ASSERT_TRUE(view.portfolio.has_value());
        EXPECT_EQ(view.portfolio->total, c.total);
        EXPECT_EQ(view.portfolio->total_btc, c.total_btc);
    }
}

TEST(PortfolioView, TheBitcoinRowComesFirstWithItsNetworksSign) {
    const std::tuple<Network, std::string, std::string, std::uint32_t> cases[] = {
        {Network::Mainnet, "Bitcoin", "BTC", 1},
        {Network::Testnet, "Testnet Bitcoin", "tBTC", 2},
        {Network::Regtest, "Regtest Bitcoin", "rBTC", 3}};
    for (const auto& [network, name, ticker, image] : cases) {
        wallet::Wallet w;
        w.network = network;
        w.btc_accounts[BtcAccount::P2tr].utxos = {build::btc_coin(build::txid(1), 0, 123'456)};
        w.accounts.emplace(Account::P2wpkh, test_account());
        w.balances = {entry(kGold, 7, 0, "GLD")};
        // No prices are given, so both rows lack a value. The Bitcoin row also has no asset id,
        // which tells it apart from the Liquid rows. A precision of 0 prints the amount as a plain
        // "7", without a decimal point.
        const auto rows = portfolio::view(w, {}, "USD").balances;
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0], (ui::Balance{name, ticker, "0.00123456", std::nullopt,
                                        ui::ImageId{image}, std::nullopt}));
        EXPECT_EQ(rows[1],
                  (ui::Balance{"GLD name", "GLD", "7", std::nullopt, ui::ImageId{9}, kGold}));
    }
}

// The model with its server requests answered by hand. The reference m is bound from h, so h must
// be declared before it.
struct PriceCycle : ::testing::Test {
    Harness h{accepted()};
    Model& m = h.model();
    base::log::ScopedCapture capture;

    wallet::Wallet& add(DbId id, Network network = Network::Testnet) {
        auto w = wallet_at("/w/" + std::to_string(id.value));
        w.id = id;
        w.network = network;
        // A wallet already stored under this id is replaced, and the returned reference is to the
        // stored wallet, not to the local one.
        return m.wallets.insert_or_assign(id, std::move(w)).first->second;
    }
    // The model's server requests waiting, by method.
    std::vector<std::string> waiting() const {
        // Goes through the effects of the whole harness, not just those of the last step, and
        // skips those that are no server request.
        std::vector<std::string> methods;
        for (const auto* effect : h.all_effects()) {
            if (auto request = server_request(*effect)) methods.push_back(request->method);
        }
        return methods;
    }
    Effects& answer(std::uint64_t id, velmarin_wallet::server::Result result) {
        return h.run([&](Model& model, Effects& out) {
            // The handler is taken out of the map before it runs, so a request can be answered
            // only once and the handler may add new requests. An id with no handler fails the test
            // here.
            auto node = model.server_requests.extract(velmarin_wallet::server::ReqId{id});
            ASSERT_FALSE(node.empty()) << "no request " << id;
            node.mapped()(model, out, std::move(result));
        });
    }
    // The counter stands at the id given out last, so the difference between two readings is the
    // number of requests sent in between.
    std::uint64_t last_id() const { return m.next_server_id; }
};

TEST_F(PriceCycle, OneCyclePerNetworkFromItsFirstConnectedWallet) {
    // The wallet with the higher id is added and connected first, so the order of connection
    // differs from the id order.
    add(DbId{3});
    add(DbId{2});
    ready_server(h, 3);
    ready_server(h, 2);
    // The first connection started the cycle; the second joined it.
    std::size_t prices = 0;
    // Counts over both connections: a second price request would mean that the second wallet had
    // started a cycle of its own for the same network.
    for (const auto& method : waiting()) prices += method == "PortfolioPrices";
    EXPECT_EQ(prices, 1u);
    const auto timer = m.prices.at(Network::Testnet).refresh_timer;
    ASSERT_TRUE(timer);
    bool sixty = false;
    for (const auto& live : h.live_timers())
        sixty |= live.id == *timer && live.duration == std::chrono::seconds(60);
    EXPECT_TRUE(sixty);

    // The timer's turn asks the first connected wallet in id order: 2.
    const auto before = last_id();
    h.fire_timer(*timer);
    // One turn sends two requests, the prices and the conversion rates.
    EXPECT_EQ(last_id(), before + 2);
    EXPECT_TRUE(m.prices.at(Network::Testnet).refresh_timer);
    // The turn arms a new timer with its own id; the fired one is not kept.
    EXPECT_NE(m.prices.at(Network::Testnet).refresh_timer, timer);

    // No wallet connected at the next turn: the cycle stops, the prices stay.
    m.prices.at(Network::Testnet).prices_usd = {{kLbtc, 1.0}};
    // The wallets stay in the model and only their connection flag is cleared, so the cycle has to
    // look at the flag and not just for a wallet on the network.
    for (auto& [id, w] : m.wallets) w.server_connected = false;
    const auto stopped_at = last_id();
    h.fire_timer(*m.prices.at(Network::Testnet).refresh_timer);
    EXPECT_EQ(last_id(), stopped_at);
    EXPECT_FALSE(m.prices.at(Network::Testnet).refresh_timer);
    EXPECT_EQ(m.prices.at(Network::Testnet).prices_usd.size(), 1u);
}

TEST_F(PriceCycle, TheAnswersKeepOnlyFinitePositiveValues) {
    add(DbId{1});
    ready_server(h, 1);
    // 1 ListMarkets, 2 Assets, 3 PortfolioPrices, 4 ConversionRates.
    api::PortfolioPricesResponse prices;
    // Only the first price can be used: zero, a negative number, infinity and NaN would each spoil
    // a value or a total, so they are dropped one by one while the good entry stays.
    prices.prices_usd = {{kGold, 2.0},
                         {build::asset(1), 0.0},
                         {build::asset(2), -3.0},
                         {build::asset(3), std::numeric_limits<double>::infinity()},
                         {build::asset(4), std::nan("")}};
    answer(3, api::Response::make<api::Method::PortfolioPrices>(prices));
    EXPECT_EQ(m.prices.at(Network::Testnet).prices_usd,
              (std::map<elements::AssetId, double>{{kGold, 2.0}}));
    api::ConversionRatesResponse rates;
    rates.usd_conversion_rates = {{"EUR", 0.9}, {"XXX", 0.0}, {"YYY", -1.0}};
    answer(4, api::Response::make<api::Method::ConversionRates>(rates));
    EXPECT_EQ(m.prices.at(Network::Testnet).conversion_rates,
              (std::map<std::string, double>{{"EUR", 0.9}}));
    // The log counts what arrived, before the filter: 5 assets though one price is kept, and 3
    // currencies though one rate is kept.
    EXPECT_NE(capture.sink().text().find("portfolio prices: 5 assets on Testnet"),
              std::string::npos);
    EXPECT_NE(capture.sink().text().find("conversion rates: 3 currencies on Testnet"),
              std::string::npos);

    // Failures and other replies change nothing.
    h.fire_timer(*m.prices.at(Network::Testnet).refresh_timer);
    // The turn sent the prices request and then the rates request, so their ids are last_id() - 1
    // and last_id(). The first gets an error, the second a reply of the wrong kind.
    const auto next = last_id() - 1;
    answer(next, velmarin_wallet::server::Error{velmarin_wallet::server::error::RequestTimeout{}});
    answer(next + 1, api::Response::make<api::Method::Ping>());
    EXPECT_NE(capture.sink().text().find("PortfolioPrices failed: request timeout"),
              std::string::npos);
    EXPECT_NE(capture.sink().text().find("unexpected ConversionRates response"), std::string::npos);
    EXPECT_EQ(m.prices.at(Network::Testnet).prices_usd.size(), 1u);
    EXPECT_EQ(m.prices.at(Network::Testnet).conversion_rates.size(), 1u);
}

}  // namespace
}  // namespace velmarin_desktop::model
