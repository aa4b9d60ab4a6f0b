// The Markets tab on one core under a busy book: 5,000 public_order_created pushes, each with a
// new order id, applied to a book of 5,000 orders of the selected market (10,000 at the end),
// with the page's view built after each push as the run loop renders it. Prints the time per
// push plus view (limit 2 ms; the view sorts both sides of the book on every render).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/support.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "testing/harnesses/model_harness/src/harness.h"
#include "velmarin_desktop/src/model/markets.h"
#include "velmarin_desktop/src/model/model.h"

namespace {

namespace build = testing_model_harness::build;
namespace model = velmarin_desktop::model;
namespace mkt = velmarin_api::mkt;
using velmarin_types::normal_float::NormalFloat;
using velmarin_wallet::account::Account;
using velmarin_wallet::network::Network;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kBook = 5'000;
constexpr std::uint64_t kPushes = 5'000;

// Prices around 68,000 with many equal ones, so that the ties by order id count too.
mkt::PublicOrder order(std::uint64_t id, const mkt::AssetPair& pair) {
    const bool buy = id % 2 == 0;
    const double offset = static_cast<double>((id * 7919) % 400) * 0.5;
    return mkt::PublicOrder{mkt::OrdId{id},
                            pair,
                            buy ? mkt::TradeDir::Buy : mkt::TradeDir::Sell,
                            1'000 + (id * 104'729) % 100'000'000,
                            *NormalFloat::try_from(buy ? 68'000 - offset : 68'001 + offset),
                            id % 3 != 0};
}

}  // namespace

int main() {
    bench::pin_to_one_core();

    testing_model_harness::Harness::Options options;
    options.settings_rows = {velmarin_wallet::settings_db::Item{{0}, {}}};
    testing_model_harness::Harness harness(options);
    model::Model& m = harness.model();
    const elements::AssetId usdt = build::asset(0x55);
    build::registry(m, Network::Mainnet, {build::asset_meta(usdt, "Tether USD", "USDt", 8)});

    const velmarin_wallet::server_urls::ServerUrls urls{"wss://a.invalid/", "wss://b.invalid/",
                                                        "ws://127.0.0.1:9/api"};
    const velmarin_wallet::kv_man::DbId id{1};
    auto wallet = *model::wallet::open(
        "/w/bench.vmk", id, build::WalletContent(Network::Mainnet).liquid(Account::P2wpkh).rows(),
        urls, std::nullopt);
    const auto& lbtc = velmarin_wallet::network::parameters(Network::Mainnet).policy_asset;
    const mkt::AssetPair pair{lbtc, usdt};
    wallet.markets = {
        mkt::MarketInfo{pair, mkt::AssetType::Base, velmarin_api::MarketType::Stablecoin}};
    m.wallets.emplace(id, std::move(wallet));

    std::vector<mkt::PublicOrder> orders;
    orders.reserve(kBook);
    for (std::uint64_t n = 0; n < kBook; ++n) orders.push_back(order(n, pair));
    m.markets = model::markets::Page{id,   model::instant_swap::Model::order_form(id),
                                     true, model::markets::book::Loaded{std::move(orders)},
                                     pair, velmarin_desktop::ui::market_chart::Loading{}};

    std::size_t rows = 0;
    const auto start = Clock::now();
    for (std::uint64_t n = 0; n < kPushes; ++n) {
        const mkt::Notification push{mkt::PublicOrderCreatedNotif{order(kBook + n, pair)}};
        model::markets::on_notification(m, id, push);
        const auto page = model::markets::view(*m.markets, m);
        const auto& market = std::get<velmarin_desktop::ui::page::Markets>(*page).market;
        rows = market->bids.size() + market->asks.size();
    }
    const double total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf(
        "public_order_created + view, book of %llu growing to %zu orders: %.3f ms per push "
        "(limit 2 ms)\n",
        static_cast<unsigned long long>(kBook), rows, total / kPushes);
    return rows == kBook + kPushes ? 0 : 1;
}
