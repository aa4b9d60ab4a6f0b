// What the instant swap tests share: a testnet wallet made with the harness's builders and put
// into the harness's model, with two started single-signature accounts, a connected server link,
// Stablecoin markets and the assets they name; and the steps that take an instance from its start
// to a live subscription the way the application would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_desktop/src/model/instant_swap/model.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_desktop/tests/server_fixture.h"

namespace velmarin_desktop::model::testing {

namespace build = testing_model_harness::build;
namespace swap = instant_swap;
using velmarin_api::MarketType;
using velmarin_api::mkt::AssetPair;
using velmarin_api::mkt::AssetType;
using velmarin_api::mkt::MarketInfo;
using velmarin_api::mkt::QuoteId;
using velmarin_api::mkt::QuoteNotif;
using velmarin_api::mkt::QuoteSubId;
using velmarin_api::mkt::TradeDir;
using velmarin_wallet::account::Account;
using velmarin_wallet::network::Network;
using velmarin_wallet::zorv_mng::AccountId;

inline const velmarin_wallet::network::NetworkParameters& testnet() {
    return velmarin_wallet::network::parameters(Network::Testnet);
}

// L-BTC and USDt of testnet, and other assets with tickers that sort around them.
inline const elements::AssetId kLbtc = testnet().policy_asset;
inline const elements::AssetId kUsdt = testnet().usdt_asset;
inline const elements::AssetId kEur = build::asset(0xE0);       // "EURx", 2 decimals
inline const elements::AssetId kGold = build::asset(0xA0);      // "XAU", 0 decimals
inline const elements::AssetId kUsd = build::asset(0xD0);       // "USD", 4 decimals
inline const elements::AssetId kNameless = build::asset(0xF0);  // no known entry

inline wallet::AssetInfo known(const elements::AssetId& id, std::string ticker,
                               std::uint8_t precision, std::uint32_t image) {
    return wallet::AssetInfo{id, ticker + " coin", std::move(ticker), precision,
                             ui::ImageId{image}};
}
inline std::vector<wallet::AssetInfo> every_known_asset() {
    return {known(kLbtc, "L-BTC", 8, 1), known(kUsdt, "USDt", 8, 2), known(kEur, "EURx", 2, 3),
            known(kGold, "XAU", 0, 4), known(kUsd, "USD", 4, 5)};
}
inline MarketInfo market(const elements::AssetId& base, const elements::AssetId& quote,
                         MarketType type = MarketType::Stablecoin) {
    MarketInfo info;
    info.asset_pair = AssetPair{base, quote};
    info.type_ = type;
    return info;
}

// The wallet's trading-server session logged in, and the wallet counting as connected.
inline velmarin_wallet::ws_mng::WsId link_up(Harness& harness, DbId id) {
    const auto ws = ready_server(harness, id.value);
    harness.model().wallets.at(id).server_connected = true;
    return ws;
}

inline constexpr DbId kSwapWallet{5};
inline constexpr AccountId kNative{11};
inline constexpr AccountId kNested{12};

class SwapTest : public ::testing::Test {
protected:
    SwapTest() : harness(accepted()), model(harness.model()) {
        put(build::WalletContent(Network::Testnet)
                .liquid(Account::P2wpkh)
                .liquid(Account::P2shWpkh));
        auto& w = wallet();
        w.accounts.at(Account::P2wpkh).account_id = kNative;
        w.accounts.at(Account::P2shWpkh).account_id = kNested;
        w.server_connected = true;
        w.markets =
            std::vector<MarketInfo>{market(kLbtc, kUsdt), market(kLbtc, kEur), market(kUsdt, kEur)};
        w.market_assets = every_known_asset();
    }

    // Replaces the wallet by one opened from `content`, nothing started, no markets.
    void put(const build::WalletContent& content) {
        auto opened = wallet::open("/w/swap.vmk", kSwapWallet, content.rows(),
                                   velmarin_wallet::server_urls::ServerUrls{
                                       "wss://a.invalid", "wss://b.invalid", "ws://127.0.0.1:9"},
                                   std::nullopt);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        model.wallets.erase(kSwapWallet);
        model.wallets.emplace(kSwapWallet, std::move(*opened));
    }
    wallet::Wallet& wallet() { return model.wallets.at(kSwapWallet); }
    void coin(Account account, const elements::AssetId& asset, std::uint64_t value,
              std::uint32_t index = 0) {
        auto& utxos = wallet().accounts.at(account).utxos;
        utxos.push_back(build::liquid_coin(build::txid(static_cast<std::uint8_t>(utxos.size() + 1)),
                                           static_cast<std::uint32_t>(account), asset, value, index,
                                           Network::Testnet));
    }

    // The popup of the wallet, as the main page opens it.
    swap::Model open() {
        auto [popup, outcomes] = swap::Model::open(kSwapWallet, model.wallets);
        return std::move(popup);
    }
    // The first receive and change addresses of the native account.
    swap::Addresses addresses() {
        const auto& descriptor = wallet().accounts.at(Account::P2wpkh).descriptor;
        const auto net = elements::Network::LiquidTestnet;
        return swap::Addresses{
            *descriptor.address(0, net),
            *descriptor.inner_address(0, net, zorv_purse::descriptor::Chain::Internal)};
    }
    // What the arrival of the swap addresses does for the running start: the instance keeps
    // them for its sources and builds the start_quotes request.
    std::optional<swap::Outcome> arrive(swap::Model& m) {
        m.requested_sources.reset();
        m.address_cache.emplace(m.started->sources, addresses());
        return m.start_request(addresses());
    }
    // The running start up to its subscription `sub`, the server fee charged in `fee`.
    void subscribe(swap::Model& m, AssetType fee = AssetType::Quote, std::uint64_t sub = 7) {
        ASSERT_TRUE(m.started.has_value());
        if (!m.started->requested) {
            auto request = arrive(m);
            ASSERT_TRUE(request && std::holds_alternative<swap::outcome::StartQuotes>(*request));
        }
        EXPECT_TRUE(m.quotes_started(m.started->start_id,
                                     velmarin_api::mkt::StartQuotesResponse{QuoteSubId{sub}, fee})
                        .empty());
    }

    Harness harness;
    Model& model;
};

// A quote notification of subscription `sub`.
inline QuoteNotif quote_notif(velmarin_api::mkt::QuoteStatus status, std::uint64_t sub = 7) {
    QuoteNotif notif;
    notif.quote_sub_id = QuoteSubId{sub};
    notif.status = std::move(status);
    return notif;
}
inline velmarin_api::mkt::QuoteSuccess success(std::uint64_t base, std::uint64_t quote,
                                               std::uint64_t server_fee = 0,
                                               std::uint64_t fixed_fee = 0,
                                               std::uint64_t ttl_ms = 30'000,
                                               std::uint64_t quote_id = 9) {
    return velmarin_api::mkt::QuoteSuccess{
        QuoteId{quote_id}, base,      quote,
        server_fee,        fixed_fee, velmarin_types::duration_ms::DurationMs{ttl_ms}};
}

// The outcomes' variant indices, for comparing lists whose payloads don't matter.
inline std::vector<std::size_t> kinds(const swap::Outcomes& outcomes) {
    std::vector<std::size_t> out;
    for (const auto& o : outcomes) out.push_back(o.index());
    return out;
}
template <class T, class... Ts>
constexpr std::size_t index_in(const std::variant<Ts...>*) {
    std::size_t i = 0;
    (void)((std::is_same_v<T, Ts> ? false : (++i, true)) && ...);
    return i;
}
template <class T>
constexpr std::size_t kind() {
    return index_in<T>(static_cast<const swap::Outcome*>(nullptr));
}

}  // namespace velmarin_desktop::model::testing
