// What the account-sync tests share: a wallet added to the harness's model from its file's rows,
// the requests the model sent to either account manager, and one side per chain that answers them,
// so that a test of the sync runs once for each chain.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/btc_wallet/src/keychain.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_desktop/tests/model_fixture.h"

namespace velmarin_desktop::model::testing {

namespace build = testing_model_harness::build;
namespace zorv = velmarin_wallet::zorv_mng;
namespace bdk = velmarin_wallet::bdk_mng;
using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
using velmarin_wallet::network::Network;

inline const velmarin_wallet::server_urls::ServerUrls kSyncUrls{
    "wss://main.invalid/", "wss://test.invalid/", "ws://127.0.0.1:9/api"};

inline constexpr DbId kWallet{1};

// Opens `content` as the wallet `id` and adds it to the model, its accounts starting.
inline void add(Harness& h, const build::WalletContent& content, DbId id = kWallet,
                std::string path = "/w/sync.vmk") {
    auto opened = wallet::open(std::move(path), id, content.rows(), kSyncUrls, std::nullopt);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    h.run([&](Model& m, Effects& e) { wallet::add_wallet(m, std::move(*opened), false, e); });
}

// The script of a receive address of one of the content's Bitcoin accounts (on signet, the
// testnet wallets' Bitcoin chain): what a fixture chain pays to reach the account.
inline bitcoin::Script btc_receive_script(const build::WalletContent& content, BtcAccount kind,
                                          std::uint32_t index) {
    auto chains = btc_wallet::parse_wallet_descriptor(content.content().btc_accounts.at(kind),
                                                      bitcoin::Network::Signet);
    EXPECT_TRUE(chains) << chains.error().what();
    if (!chains) return {};
    auto script =
        (*chains)[static_cast<std::size_t>(btc_wallet::Keychain::External)].script_at(index);
    EXPECT_TRUE(script.has_value());
    return script.value_or(bitcoin::Script{});
}

// Every request of kind R that the model sent to one manager, oldest first, with its id.
template <class Effect, class R>
std::vector<std::pair<std::uint64_t, const R*>> sent(const Harness& h) {
    std::vector<std::pair<std::uint64_t, const R*>> found;
    for (const auto* effect : h.all_effects()) {
        if (const auto* typed = std::get_if<Effect>(effect)) {
            if (const auto* request = std::get_if<R>(&typed->request)) {
                found.emplace_back(typed->id, request);
            }
        }
    }
    return found;
}

// The one side of the sync per chain: its manager's requests and answers, and the constants that
// differ.
struct LiquidSide {
    using Kind = Account;
    using Effect = effect::Liquid;
    using Result = zorv::Result;
    using StartAccount = zorv::request::StartAccount;
    using StartElectrum = zorv::request::StartElectrum;
    using UpdateAccount = zorv::request::UpdateAccount;
    using ListUtxos = zorv::request::ListUtxos;
    using ListTxs = zorv::request::ListTxs;
    using ListAddresses = zorv::request::ListAddresses;
    using StopAccount = zorv::request::StopAccount;
    using StopElectrum = zorv::request::StopElectrum;
    static constexpr Kind kKind = Account::P2wpkh;
    static constexpr std::chrono::seconds kNextUpdate{10};
    static constexpr std::uint32_t kUpdateBase = 10;
    static constexpr std::uint32_t kSettledAt = 2;

    static build::WalletContent content(Network network = Network::Testnet) {
        return build::WalletContent(network).liquid(kKind);
    }
    static wallet::AccountData& account(Model& m, DbId id = kWallet) {
        return m.wallets.at(id).accounts.at(kKind);
    }
    static auto& pending(Model& m, DbId id = kWallet) { return m.wallets.at(id).liquid_pending; }
    static auto& notices(Model& m, DbId id = kWallet) { return m.wallets.at(id).liquid_notices; }
    static std::uint64_t batch(Model& m, DbId id = kWallet) {
        return m.wallets.at(id).liquid_batch;
    }
    static void answer(Harness& h, std::uint64_t id, Result result) {
        h.answer_liquid(id, std::move(result));
    }
    static Result failure(std::string text) {
        return std::unexpected(zorv::Error{zorv_purse::error::Generic{std::move(text)}});
    }
    static Result started(std::uint64_t id = 1) {
        return zorv::response::StartAccount{zorv::AccountId{id}};
    }
    static Result connected(std::uint64_t id = 1) {
        return zorv::response::StartElectrum{zorv::ElectrumId{id}};
    }
    static Result nothing_new() { return zorv::response::UpdateAccount{}; }
    static Result scanned(std::vector<bitcoin::Txid> new_txids, bool changed,
                          std::uint32_t height = 100) {
        zorv::Update update;
        update.new_txids = std::move(new_txids);
        update.txs_changed = changed;
        update.height = height;
        return zorv::response::UpdateAccount{std::move(update)};
    }
    static Result coins(std::vector<std::uint64_t> values) {
        std::vector<zorv_purse::model::WalletTxOut> utxos;
        const auto lbtc = velmarin_wallet::network::parameters(Network::Testnet).policy_asset;
        for (std::size_t i = 0; i < values.size(); ++i) {
            utxos.push_back(build::liquid_coin(build::txid(0x40), static_cast<std::uint32_t>(i),
                                               lbtc, values[i], 1));
        }
        return zorv::response::ListUtxos{std::move(utxos)};
    }
    static Result txs(std::vector<std::pair<bitcoin::Txid, std::optional<std::uint32_t>>> heights,
                      std::uint32_t tip) {
        std::vector<zorv::TxInfo> listed;
        for (const auto& [txid, height] : heights)
            listed.push_back(build::liquid_tx(txid, {}, height));
        return zorv::response::ListTxs{std::move(listed), tip};
    }
    static std::vector<bitcoin::Txid> filter_txids(const ListTxs& request) {
        return request.filter.value().txids;
    }
    static std::uint32_t filter_bound(const ListTxs& request) {
        return request.filter.value().confirmations;
    }
    static void call_update(Harness& h, DbId id = kWallet) {
        h.run([&](Model& m, Effects& e) { wallet::call_wallet_update(m, id, kKind, e); });
    }
    static void fast_sync(Harness& h, DbId id = kWallet) {
        h.run([&](Model& m, Effects& e) { wallet::start_fast_sync(m, id, e); });
    }
};

struct BitcoinSide {
    using Kind = BtcAccount;
    using Effect = effect::Bitcoin;
    using Result = bdk::Result;
    using StartAccount = bdk::request::StartAccount;
    using StartElectrum = bdk::request::StartElectrum;
    using UpdateAccount = bdk::request::UpdateAccount;
    using ListUtxos = bdk::request::ListUtxos;
    using ListTxs = bdk::request::ListTxs;
    using ListAddresses = bdk::request::ListAddresses;
    using StopAccount = bdk::request::StopAccount;
    using StopElectrum = bdk::request::StopElectrum;
    static constexpr Kind kKind = BtcAccount::P2wpkh;
    static constexpr std::chrono::seconds kNextUpdate{60};
    static constexpr std::uint32_t kUpdateBase = 60;
    static constexpr std::uint32_t kSettledAt = 6;

    static build::WalletContent content(Network network = Network::Testnet) {
        return build::WalletContent(network).bitcoin(kKind);
    }
    static wallet::BtcAccountData& account(Model& m, DbId id = kWallet) {
        return m.wallets.at(id).btc_accounts.at(kKind);
    }
    static auto& pending(Model& m, DbId id = kWallet) { return m.wallets.at(id).bitcoin_pending; }
    static auto& notices(Model& m, DbId id = kWallet) { return m.wallets.at(id).bitcoin_notices; }
    static std::uint64_t batch(Model& m, DbId id = kWallet) {
        return m.wallets.at(id).bitcoin_batch;
    }
    static void answer(Harness& h, std::uint64_t id, Result result) {
        h.answer_bitcoin(id, std::move(result));
    }
    static Result failure(std::string text) {
        return std::unexpected(bdk::Error::other(std::move(text)));
    }
    static Result started(std::uint64_t id = 1) {
        return bdk::response::StartAccount{bdk::AccountId{id}};
    }
    static Result connected(std::uint64_t id = 1) {
        return bdk::response::StartElectrum{bdk::ElectrumId{id}};
    }
    static Result nothing_new() { return bdk::response::UpdateAccount{}; }
    static Result scanned(std::vector<bitcoin::Txid> new_txids, bool changed,
                          std::uint32_t height = 100) {
        bdk::Update update;
        update.new_txids = std::move(new_txids);
        update.txs_changed = changed;
        update.height = height;
        return bdk::response::UpdateAccount{std::move(update)};
    }
    static Result coins(std::vector<std::uint64_t> values) {
        std::vector<btc_wallet::LocalOutput> utxos;
        for (std::size_t i = 0; i < values.size(); ++i) {
            utxos.push_back(build::btc_coin(build::txid(0x40), static_cast<std::uint32_t>(i),
                                            values[i], std::nullopt, 1));
        }
        return bdk::response::ListUtxos{std::move(utxos)};
    }
    static Result txs(std::vector<std::pair<bitcoin::Txid, std::optional<std::uint32_t>>> heights,
                      std::uint32_t tip) {
        std::vector<bdk::TxInfo> listed;
        for (const auto& [txid, height] : heights)
            listed.push_back(build::btc_tx(txid, 0, 1, height));
        return bdk::response::ListTxs{std::move(listed), tip};
    }
    static std::vector<bitcoin::Txid> filter_txids(const ListTxs& request) {
        return request.filter.value().txids;
    }
    static std::uint32_t filter_bound(const ListTxs& request) {
        return request.filter.value().confirmations;
    }
    static void call_update(Harness& h, DbId id = kWallet) {
        h.run([&](Model& m, Effects& e) { wallet::call_btc_update(m, id, kKind, e); });
    }
    static void fast_sync(Harness& h, DbId id = kWallet) {
        h.run([&](Model& m, Effects& e) { wallet::start_btc_fast_sync(m, id, e); });
    }
};

// One account of `Side` driven by hand: the requests it sent, answered one by one.
template <class Side>
class Driven {
public:
    explicit Driven(Network network = Network::Testnet) { add(h, Side::content(network)); }

    template <class R>
    std::vector<std::pair<std::uint64_t, const R*>> requests() const {
        return sent<typename Side::Effect, R>(h);
    }
    // The id of the latest request of kind R; the test fails when there is none.
    template <class R>
    std::uint64_t last() const {
        const auto all = requests<R>();
        EXPECT_FALSE(all.empty()) << "no such request was sent";
        return all.empty() ? 0 : all.back().first;
    }
    template <class R>
    void answer_last(typename Side::Result result) {
        Side::answer(h, last<R>(), std::move(result));
    }

    auto& account() { return Side::account(h.model()); }

    // Started and connected, its first listings answered (no coins, no transactions) and its
    // first scan answered with nothing new: idle, with the next update timer running.
    void until_idle() {
        answer_last<typename Side::StartAccount>(Side::started());
        answer_last<typename Side::StartElectrum>(Side::connected());
        answer_last<typename Side::ListUtxos>(Side::coins({}));
        answer_last<typename Side::ListTxs>(Side::txs({}, 100));
        answer_last<typename Side::UpdateAccount>(Side::nothing_new());
    }

    // The duration of a live timer; the test fails when it is not live.
    std::chrono::nanoseconds duration_of(std::optional<TimerId> id) const {
        EXPECT_TRUE(id.has_value()) << "no timer";
        for (const auto& timer : h.live_timers()) {
            if (id && timer.id == *id) return timer.duration;
        }
        ADD_FAILURE() << "the timer is not live";
        return {};
    }

    Harness h{accepted()};
};

// The txids the wallet's notices of one chain know, waiting or given, in txid order.
template <class Side>
std::vector<bitcoin::Txid> noticed(Model& m, DbId id = kWallet) {
    std::set<bitcoin::Txid> txids;
    for (const auto& [txid, entry] : Side::pending(m, id)) txids.insert(txid);
    for (const auto& [txid, entry] : Side::notices(m, id)) txids.insert(txid);
    return {txids.begin(), txids.end()};
}

// A notice of a txid that no account lists, its final timer fired: the next settle of the
// wallet drops it, which shows that the settle ran.
template <class Side>
void plant_final_notice(Model& m, const bitcoin::Txid& txid, DbId id = kWallet) {
    auto& entry = Side::pending(m, id)[txid];
    entry.final = true;
}

// Whether `delay` lies within [base / 2, base].
inline ::testing::AssertionResult within_backoff(std::chrono::nanoseconds delay, double base) {
    const double seconds = std::chrono::duration<double>(delay).count();
    if (seconds >= base / 2 && seconds <= base) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << seconds << " s is outside [" << base / 2 << ", " << base << "]";
}

}  // namespace velmarin_desktop::model::testing
