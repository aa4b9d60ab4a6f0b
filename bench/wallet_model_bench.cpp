// The cost of a wallet's derived data on one core: a mainnet wallet of 5,000 Liquid coins over 40
// assets in two accounts, with 10,000 addresses over its two Liquid and two Bitcoin accounts and
// the addresses page open on it. Prints update_balances, which rebuilds the addresses page too
// (the history page is closed here; history_bench measures its rebuild), and the handling of one
// account's address-list answer, which rebuilds the page (limit 20 ms each). Then, on a second
// wallet of 5,000 Liquid transactions across four accounts, one settle that delivers 100 ready
// notices (limit 20 ms: it runs after every listing), and the portfolio view of the first
// wallet's 40 assets and its Bitcoin row, which runs on every render (limit 1 ms).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/support.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "testing/harnesses/model_harness/src/harness.h"
#include "velmarin_desktop/src/model/addresses.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/model/wallet.h"

namespace {

using bench::best_ms;
namespace build = testing_model_harness::build;
namespace model = velmarin_desktop::model;
namespace zorv = velmarin_wallet::zorv_mng;
namespace bdk = velmarin_wallet::bdk_mng;
using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
using velmarin_wallet::network::Network;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kCoins = 5'000;
constexpr std::uint32_t kAssets = 40;
constexpr std::uint32_t kLiquidAddresses = 4'000;   // per Liquid account
constexpr std::uint32_t kBitcoinAddresses = 1'000;  // per Bitcoin account
constexpr velmarin_wallet::kv_man::DbId kWallet{1};

bitcoin::Txid numbered(std::uint32_t n) {
    bitcoin::Txid id;
    id.bytes.fill(0x5a);
    for (int i = 0; i < 4; ++i)
        id.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    return id;
}

elements::AssetId asset_number(std::uint32_t n) {
    elements::AssetId id = build::asset(0x11);
    id.data()[0] = static_cast<std::uint8_t>(n);
    id.data()[31] = static_cast<std::uint8_t>(255 - n);
    return id;
}

std::vector<zorv::AddressInfo> liquid_addresses() {
    std::vector<zorv::AddressInfo> out;
    out.reserve(kLiquidAddresses);
    const auto address =
        build::liquid_coin(numbered(0), 0, asset_number(0), 1, 0, Network::Mainnet).address;
    for (std::uint32_t i = 0; i < kLiquidAddresses; ++i) {
        out.push_back({address, i / 2, i % 2 == 1, i % 3});
    }
    return out;
}

std::vector<bdk::AddressInfo> bitcoin_addresses() {
    std::vector<bdk::AddressInfo> out;
    out.reserve(kBitcoinAddresses);
    const auto coin = build::btc_coin(numbered(0), 0, 1, std::nullopt, 0);
    const auto address =
        *bitcoin::Address::from_script(coin.txout.script_pubkey, bitcoin::Network::Bitcoin);
    for (std::uint32_t i = 0; i < kBitcoinAddresses; ++i)
        out.push_back({address, i / 2, i % 2 == 1, 1});
    return out;
}

model::wallet::Wallet bench_wallet() {
    const auto content = build::WalletContent(Network::Mainnet)
                             .liquid(Account::P2wpkh)
                             .liquid(Account::P2shWpkh)
                             .bitcoin(BtcAccount::P2wpkh)
                             .bitcoin(BtcAccount::P2tr);
    const velmarin_wallet::server_urls::ServerUrls urls{"wss://a.invalid/", "wss://b.invalid/",
                                                        "ws://127.0.0.1:9/api"};
    auto wallet = *model::wallet::open("/w/bench.vmk", kWallet, content.rows(), urls, std::nullopt);
    std::uint64_t id = 1;
    for (auto& [kind, account] : wallet.accounts) account.account_id = zorv::AccountId{id++};
    for (auto& [kind, account] : wallet.btc_accounts) account.account_id = bdk::AccountId{id++};
    auto& p = wallet.accounts.at(Account::P2wpkh);
    auto& q = wallet.accounts.at(Account::P2shWpkh);
    for (std::uint32_t n = 0; n < kCoins; ++n) {
        auto coin = build::liquid_coin(numbered(n), n % 4, asset_number(n % kAssets), 1'000 + n,
                                       (n / 2) % (kLiquidAddresses / 2), Network::Mainnet);
        if (n % 5 == 0) coin.ext_int = zorv_purse::descriptor::Chain::Internal;
        (n % 2 ? q : p).utxos.push_back(std::move(coin));
    }
    for (auto& [kind, account] : wallet.btc_accounts) {
        for (std::uint32_t n = 0; n < 250; ++n) {
            account.utxos.push_back(build::btc_coin(numbered(n), 1, 10'000 + n, 800'000, n % 400));
        }
    }
    return wallet;
}

}  // namespace

int main() {
    bench::pin_to_one_core();

    testing_model_harness::Harness::Options options;
    options.settings_rows = {velmarin_wallet::settings_db::Item{{0}, {}}};
    testing_model_harness::Harness harness(options);
    model::Model& m = harness.model();
    // Half the assets are described by the registry, the rest are shown by their short ids.
    std::vector<velmarin_wallet::asset_registry::AssetMeta> records;
    for (std::uint32_t n = 0; n < kAssets; n += 2) {
        records.push_back(build::asset_meta(asset_number(n), "Asset " + std::to_string(n),
                                            "A" + std::to_string(n),
                                            static_cast<std::uint8_t>(n % 9)));
    }
    build::registry(m, Network::Mainnet, std::move(records));
    m.wallets.emplace(kWallet, bench_wallet());

    // The page with every account's list answered.
    model::Effects effects;
    model::addresses::open(m, kWallet, effects);
    const auto answer_all = [&] {
        for (auto& [id, then] : std::exchange(m.zorv_requests, {})) {
            then(m, effects, zorv::Result(zorv::response::ListAddresses{liquid_addresses()}));
        }
        for (auto& [id, then] : std::exchange(m.bdk_requests, {})) {
            then(m, effects, bdk::Result(bdk::response::ListAddresses{bitcoin_addresses()}));
        }
    };
    answer_all();
    const auto& page = *m.addresses;

    const double balances_ms = best_ms(20, [&] {
        effects.clear();
        model::wallet::update_balances(m, kWallet, effects);
    });

    // One answer each round: a reload asks every account again, outside the measure.
    double answer_ms = 1e9;
    for (int round = 0; round < 20; ++round) {
        model::addresses::reload(m, kWallet, effects);
        auto waiting = std::exchange(m.zorv_requests, {});
        auto answer = zorv::Result(zorv::response::ListAddresses{liquid_addresses()});
        auto first = waiting.begin();
        const auto start = Clock::now();
        first->second(m, effects, std::move(answer));
        answer_ms = std::min(
            answer_ms, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        m.bdk_requests.clear();
    }

    // A second open wallet of four Liquid accounts with 1,250 transactions each. The newest 100
    // are transfers between two of its accounts, listed by both, nothing in flight and their
    // metadata wait over: one settle delivers all 100, each merged over the four accounts.
    constexpr velmarin_wallet::kv_man::DbId kNoticeWallet{2};
    const auto lbtc = velmarin_wallet::network::parameters(Network::Mainnet).policy_asset;
    {
        auto notice_wallet = bench_wallet();
        notice_wallet.id = kNoticeWallet;
        notice_wallet.path = "/w/notices.vmk";
        const auto descriptor = notice_wallet.accounts.at(Account::P2wpkh).descriptor;
        std::uint64_t id = 10;
        for (const auto kind : {Account::Amp0, Account::Amp2}) {
            notice_wallet.accounts.emplace(kind, model::wallet::AccountData(descriptor))
                .first->second.account_id = zorv::AccountId{id++};
        }
        m.wallets.emplace(kNoticeWallet, std::move(notice_wallet));
        model::wallet::update_balances(m, kNoticeWallet, effects);
    }
    auto& wallet = m.wallets.at(kNoticeWallet);
    constexpr std::uint32_t kPerAccount = 1'250;
    constexpr std::uint32_t kNew = 100;
    std::vector<model::wallet::AccountData*> accounts;
    for (auto& [kind, account] : wallet.accounts) accounts.push_back(&account);
    for (std::uint32_t a = 0; a < accounts.size(); ++a) {
        for (std::uint32_t k = 0; k < kPerAccount - kNew / 2; ++k) {
            const std::uint32_t n = a * kPerAccount + k;
            accounts[a]->txs.push_back(
                build::liquid_tx(numbered(100'000 + n),
                                 {{asset_number(n % kAssets), 1'000}, {lbtc, -26}}, 800'000, 26));
        }
    }
    // Transfer k leaves account k % 4 and reaches the next one; each account lists 50 of them.
    std::vector<bitcoin::Txid> fresh;
    for (std::uint32_t k = 0; k < kNew; ++k) {
        const bitcoin::Txid txid = numbered(200'000 + k);
        fresh.push_back(txid);
        const auto asset = asset_number(k % kAssets);
        accounts[k % 4]->txs.push_back(
            build::liquid_tx(txid, {{asset, -5'000}, {lbtc, -26}}, std::nullopt, 26));
        accounts[(k + 1) % 4]->txs.push_back(
            build::liquid_tx(txid, {{asset, 5'000}}, std::nullopt, 26));
    }
    std::size_t txs = 0;
    for (const auto* account : accounts) txs += account->txs.size();
    std::vector<Account> kinds;
    for (const auto& [kind, account] : wallet.accounts) kinds.push_back(kind);
    double settle_ms = 1e9;
    std::size_t notified = 0;
    for (int round = 0; round < 10; ++round) {
        wallet.liquid_pending.clear();
        wallet.liquid_notices.clear();
        for (std::uint32_t k = 0; k < kNew; ++k) {
            auto& entry = wallet.liquid_pending[fresh[k]];
            entry.accounts = std::set<Account>{kinds[k % 4], kinds[(k + 1) % 4]};
            entry.waited = true;
        }
        model::Effects out;
        const auto start = Clock::now();
        model::tx_notify::settle(m, kNoticeWallet, out);
        settle_ms = std::min(
            settle_ms, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        notified = out.size();
    }
    model::portfolio::Prices prices;
    for (std::uint32_t k = 0; k < kAssets; ++k) prices.prices_usd[asset_number(k)] = 1.5 + k;
    prices.prices_usd[lbtc] = 90'000;
    prices.conversion_rates = {{"EUR", 0.92}};
    std::size_t rows = 0;
    const auto& viewed = m.wallets.at(kWallet);
    const double view_ms =
        best_ms(200, [&] { rows = model::portfolio::view(viewed, prices, "EUR").balances.size(); });

    std::printf(
        "update_balances with the addresses page, %u coins over %u assets: %.3f ms "
        "(%zu balances, %zu coin rows, %zu address rows; limit 20 ms)\n",
        kCoins, kAssets, balances_ms, m.wallets.at(kWallet).balances.size(), page.utxo_rows.size(),
        page.address_rows.size());
    std::printf(
        "one address-list answer of %u addresses, the page rebuilt: %.3f ms (limit 20 ms)\n",
        kLiquidAddresses, answer_ms);
    std::printf(
        "settle delivering %u ready Liquid notices over %zu transactions in %zu accounts: "
        "%.3f ms (%zu notifications; limit 20 ms)\n",
        kNew, txs, accounts.size(), settle_ms, notified);
    std::printf("portfolio::view of %zu rows: %.3f ms (limit 1 ms)\n", rows, view_ms);
    if (notified != kNew)
        std::printf("the settle delivered %zu notifications, not %u\n", notified, kNew);
    return balances_ms <= 20.0 && answer_ms <= 20.0 && settle_ms <= 20.0 && view_ms <= 1.0 &&
                   notified == kNew
               ? 0
               : 1;
}
