// The USDt transfer dialog's view on every render, on one core: the send form of a mainnet wallet
// with 5,000 Liquid coins (USDt, L-BTC and 38 other assets in two accounts) and the service's
// rates, once with a valid Tron address and 100 USDt typed, once with a pasted text of 10 kB. The
// view runs after nearly every message, so it must stay within the send page's 2 ms, and a long
// paste must cost no more than a valid address.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/support.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_desktop/src/model/ostrelle_dialog/model.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_wallet/src/ostrelle.h"

namespace {

using bench::best_ms;
namespace build = testing_model_harness::build;
namespace model = velmarin_desktop::model;
namespace dialog = velmarin_desktop::model::ostrelle_dialog;
namespace ostrelle = velmarin_wallet::ostrelle;
namespace ui = velmarin_desktop::ui;
using ostrelle::Chain;
using velmarin_wallet::account::Account;
using velmarin_wallet::network::Network;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kCoins = 5'000;
// asset() narrows its number to one byte, so above 256 two numbers would give the same asset.
constexpr std::uint32_t kAssets = 40;
constexpr model::WalletId kId{1};
constexpr double kLimitMs = 2.0;

// Writes n into the first four bytes, lowest byte first, over a constant filler, so that each coin
// gets its own txid. For n = 4,999 (0x1387) the id starts 87 13 00 00 and goes on with 55.
bitcoin::Txid numbered(std::uint32_t n) {
    bitcoin::Txid id;
    id.bytes.fill(0x55);
    for (int i = 0; i < 4; ++i)
        id.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    return id;
}

const velmarin_wallet::network::NetworkParameters& mainnet() {
    return velmarin_wallet::network::parameters(Network::Mainnet);
}

// 0: USDt, 1: L-BTC, then other assets.
elements::AssetId asset(std::uint32_t n) {
    if (n == 0) return mainnet().usdt_asset;
    if (n == 1) return mainnet().policy_asset;
    return build::asset(static_cast<std::uint8_t>(n));
}

ostrelle::Info rates() {
    ostrelle::Info info;
    info.assets = {{Chain::Liquid, {mainnet().usdt_asset.to_string(), 8}},
                   {Chain::Tron, {"TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t", 6}}};
    // Each of the three chains gets a direction out of Liquid and one back into it, six in all.
    // The way back sets no expected_seconds, so that field keeps its default.
    for (const Chain to : {Chain::Tron, Chain::Ethereum, Chain::Solana}) {
        info.directions.push_back(ostrelle::Direction{.from = Chain::Liquid,
                                                      .to = to,
                                                      .spread_bps = 50,
                                                      .network_fee = 1'000'000,
                                                      .min_payout = 2'000'000,
                                                      .expected_seconds = 240});
        info.directions.push_back(ostrelle::Direction{.from = to,
                                                      .to = Chain::Liquid,
                                                      .spread_bps = 25,
                                                      .network_fee = 150'000'000,
                                                      .min_payout = 1'000'000'000});
    }
    return info;
}

model::wallet::Wallet wallet() {
    const velmarin_wallet::server_urls::ServerUrls urls{"wss://a.invalid/", "wss://b.invalid/",
                                                        "ws://127.0.0.1:9/api"};
    auto w = *model::wallet::open("/w/bench.vmk", kId,
                                  build::WalletContent(Network::Mainnet)
                                      .liquid(Account::P2wpkh)
                                      .liquid(Account::P2shWpkh)
                                      .rows(),
                                  urls, std::nullopt);
    // The number advances only after its second use, so the two ids of one account are equal: 1
    // and 1 for the first account in the map's order, 2 and 2 for the next.
    std::uint64_t id = 1;
    for (auto& [kind, account] : w.accounts) {
        account.account_id = velmarin_wallet::zorv_mng::AccountId{id};
        account.electrum_id = velmarin_wallet::zorv_mng::ElectrumId{id++};
    }
    auto& p = w.accounts.at(Account::P2wpkh);
    auto& q = w.accounts.at(Account::P2shWpkh);
    for (std::uint32_t n = 0; n < kCoins; ++n) {
        // Every fourth coin is USDt, 1,250 in all; the others take n % 40, so coin 5 holds asset 5
        // and coin 8 holds USDt. USDt coins thus have even numbers and all land in q, while L-BTC
        // (1, 41, 81 and so on) lands in p.
        const std::uint32_t which = n % 4 == 0 ? 0 : n % kAssets;
        // The ull suffix makes the product 64 bits wide. Coin 4 is worth 131,676, and the USDt
        // coins add up to 24,852,077,500, about 248.5 USDt at eight decimals. That covers the 100
        // typed in main; with half as many coins the sum would fall below it.
        const std::uint64_t value = 100'000 + (n * 7'919ull) % 5'000'000'000ull;
        (n % 2 ? p : q)
            .utxos.push_back(
                build::liquid_coin(numbered(n), n % 3, asset(which), value, 0, Network::Mainnet));
    }
    // Runs after the coins are in place, because each row stores the result of balance_of at this
    // moment.
    for (std::uint32_t n = 0; n < kAssets; ++n) {
        w.balances.push_back({"asset", n == 0 ? "USDt" : "A" + std::to_string(n), asset(n),
                              w.balance_of(asset(n)), ui::ImageId{n + 1}, 8});
    }
    // The twenty entries differ in their Liquid text but share one Tron address, the same one that
    // main types into the form first.
    for (std::uint32_t n = 0; n < 20; ++n) {
        w.pipes.push_back({Chain::Liquid, "lq1deposit" + std::to_string(n), Chain::Tron,
                           "TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj"});
    }
    w.ostrelle_info = rates();
    return w;
}

}  // namespace

int main() {
    bench::pin_to_one_core();

    model::Wallets wallets;
    wallets.emplace(kId, wallet());
    auto opened = dialog::Model::open(kId, wallets);
    if (!opened) {
        std::printf("the dialog does not open: %s\n", opened.error().c_str());
        return 1;
    }
    // One form serves both measurements. Direction and amount stay as set here and only the
    // address changes, so a gap between the two timings comes from the address.
    dialog::Model form = *opened;
    form.direction = ui::TetherDirection::Send;
    form.amount = "100";

    form.address = "TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj";
    bool ready = false;
    const double valid_ms = best_ms(200, [&] {
        const auto pages = form.view(wallets, std::nullopt);
        // The emptiness test must come first, since front() on an empty list is undefined. The
        // flag is overwritten on each run and so tells the outcome of the last one.
        ready = !pages.empty() && std::get<ui::page::Ostrelle>(pages.front()).form.can_continue;
    });

    // A pasted text of 10 kB that starts like a Tron address.
    form.address = "T" + std::string(10'239, 'A');
    bool refused = false;
    const double long_ms = best_ms(200, [&] {
        const auto pages = form.view(wallets, std::nullopt);
        // Shows that the long text was really turned down with an error on the address, so that a
        // quick time cannot come from a view that ignored it.
        refused = !pages.empty() &&
                  std::get<ui::page::Ostrelle>(pages.front()).form.address_error.has_value();
    });

    std::printf(
        "ostrelle view, send form, %u coins, valid Tron address: %.3f ms (limit %.1f ms)%s\n",
        kCoins, valid_ms, kLimitMs, ready ? "" : " NOT READY");
    std::printf(
        "ostrelle view, send form, %u coins, 10 kB pasted text:   %.3f ms (limit %.1f ms)%s\n",
        kCoins, long_ms, kLimitMs, refused ? "" : " NOT REFUSED");
    // A fast run counts only if both forms also gave the expected outcome. The long text may take
    // a tenth more than the valid address plus 0.01 ms: at 0.5 ms the bound is 0.56 ms. The fixed
    // part keeps timer noise from deciding when both times are tiny.
    const bool ok = ready && refused && valid_ms <= kLimitMs && long_ms <= kLimitMs &&
                    long_ms <= valid_ms * 1.1 + 0.01;
    std::printf("%s\n", ok ? "within the limits" : "OVER THE LIMITS");
    return 0;
}
