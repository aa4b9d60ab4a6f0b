// The cost of the Instant Swap popup on one core, for a mainnet wallet made with the model
// harness's builders: 15,000 coins in three swap accounts (native, nested and an AMP0-shaped
// sh(wsh(multi)) account), spread over the listed assets. Prints the popup's view, which runs at
// every render, for 20 and for 300 listed assets (target under 2 ms for 20, one 16 ms frame being
// the anchor), and swap_utxos over the 15,000 coins, all of the delivered asset, whose wrapped
// coins each derive a redeem script, first without and then with the scripts an instance keeps.
// Then the check of an address that the server resolved for the wallet's AMP ID, with the
// account's last pointer L = 5,000 and the address at L+1000 and at 1: a first call, which derives
// the scripts it compares (1,000 or 6,000; the child-key rate of bitcoin_bench is the anchor),
// and a repeat with the scripts kept (target under 1 ms). Last, quote_received on the committed
// swap PSET and on one made here whose wallet side is 50 coins: decoding and parsing the PSET,
// the amount check (two range-proof rewinds, about 4 ms each in secp_bench), the software
// signer of the phrase and the sign request, on the model's task.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "testing/support/swap_pset/src/swap_pset.h"
#include "velmarin_desktop/src/model/instant_swap/addresses.h"
#include "velmarin_desktop/src/model/instant_swap/inputs.h"
#include "velmarin_desktop/src/model/instant_swap/model.h"
#include "velmarin_desktop/src/model/wallet.h"

namespace {

using bench::best_us;
namespace build = testing_model_harness::build;
namespace model = velmarin_desktop::model;
namespace swap = velmarin_desktop::model::instant_swap;
using velmarin_wallet::account::Account;
using velmarin_wallet::network::Network;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kCoins = 15'000;
constexpr velmarin_wallet::kv_man::DbId kId{1};

// A 32-byte id of `fill` bytes with `n` in its first four.
template <class Id>
Id numbered(std::uint32_t n, std::uint8_t fill) {
    Id id;
    id.bytes.fill(fill);
    for (std::size_t i = 0; i < 4; ++i) id.bytes[i] = static_cast<std::uint8_t>(n >> (8 * i));
    return id;
}

// The wallet with `listed` assets in Stablecoin markets against L-BTC; coin n holds asset
// n % listed, or L-BTC alone when `one_asset`.
model::Wallets swap_wallet(std::size_t listed, bool one_asset) {
    const auto content =
        build::WalletContent(Network::Mainnet).liquid(Account::P2wpkh).liquid(Account::P2shWpkh);
    const velmarin_wallet::server_urls::ServerUrls urls{"wss://a.invalid/", "wss://b.invalid/",
                                                        "ws://127.0.0.1:9/api"};
    auto wallet = *model::wallet::open("/w/bench.vmk", kId, content.rows(), urls, std::nullopt);
    wallet.accounts.emplace(
        Account::Amp0,
        model::wallet::AccountData(*zorv_purse::descriptor::PurseDescriptor::from_str(
            "ct(slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04),elsh(wsh("
            "multi(2,xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgK"
            "vRgbubRhqSKXnGGb1aoaqLrpMBDrVxga8/<0;1>/*,xpub69H7F5d8KSRgmmdJg2KhpAK8SR3DjMwAdkxj3Zux"
            "V27CprR9LgpeyGmXUbC6wb7ERfvrnKZjXoUmmDznezpbZb7ap6r1D3tgFxHmwMkQTPH/<0;1>/*))))")));
    const auto& lbtc = velmarin_wallet::network::parameters(Network::Mainnet).policy_asset;
    std::vector<elements::AssetId> assets = {lbtc};
    wallet.market_assets.push_back({lbtc, "Liquid Bitcoin", "L-BTC", 8, {1}});
    wallet.markets.emplace();
    for (std::uint32_t i = 1; i < listed; ++i) {
        assets.push_back(numbered<elements::AssetId>(i, 0x5A));
        wallet.market_assets.push_back(
            {assets.back(), "Asset " + std::to_string(i), "A" + std::to_string(i), 2, {i + 1}});
        velmarin_api::mkt::MarketInfo market;
        market.asset_pair = {lbtc, assets.back()};
        wallet.markets->push_back(market);
    }
    const Account kinds[] = {Account::P2wpkh, Account::P2shWpkh, Account::Amp0};
    for (std::uint32_t n = 0; n < kCoins; ++n) {
        auto& account = wallet.accounts.at(kinds[n % 3]);
        account.utxos.push_back(build::liquid_coin(numbered<bitcoin::Txid>(n, 0x7C), n % 3,
                                                   one_asset ? lbtc : assets[n % listed], 1'000 + n,
                                                   n / 3, Network::Mainnet));
    }
    for (auto& [kind, account] : wallet.accounts) {
        account.account_id =
            velmarin_wallet::zorv_mng::AccountId{static_cast<std::uint64_t>(kind) + 1};
    }
    wallet.server_connected = true;
    model::Wallets wallets;
    wallets.emplace(kId, std::move(wallet));
    return wallets;
}

double view_us(std::size_t listed, std::size_t& rows) {
    const auto wallets = swap_wallet(listed, false);
    auto [popup, outcomes] = swap::Model::open(kId, wallets);
    popup.amount = "0.01";
    popup.last_price = 68012.5;
    return best_us(50, [&] {
        const auto pages = popup.view(wallets);
        rows = std::get<velmarin_desktop::ui::page::InstantSwap>(pages.at(0)).deliver_assets.size();
    });
}

constexpr std::uint32_t kLastPointer = 5'000;

// A wallet whose AMP0 account's highest coin is at pointer 5,000.
model::Wallets amp0_wallet() {
    const auto content = build::WalletContent(Network::Mainnet).liquid(Account::P2wpkh);
    const velmarin_wallet::server_urls::ServerUrls urls{"wss://a.invalid/", "wss://b.invalid/",
                                                        "ws://127.0.0.1:9/api"};
    auto wallet = *model::wallet::open("/w/amp.vmk", kId, content.rows(), urls, std::nullopt);
    auto account = model::wallet::AccountData(*zorv_purse::descriptor::PurseDescriptor::from_str(
        "ct(slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04),elsh(wsh("
        "multi(2,xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgK"
        "vRgbubRhqSKXnGGb1aoaqLrpMBDrVxga8/*,xpub69H7F5d8KSRgmmdJg2KhpAK8SR3DjMwAdkxj3Zux"
        "V27CprR9LgpeyGmXUbC6wb7ERfvrnKZjXoUmmDznezpbZb7ap6r1D3tgFxHmwMkQTPH/*))))"));
    const auto& lbtc = velmarin_wallet::network::parameters(Network::Mainnet).policy_asset;
    account.utxos.push_back(build::liquid_coin(numbered<bitcoin::Txid>(1, 0x3C), 0, lbtc, 1'000,
                                               kLastPointer, Network::Mainnet));
    wallet.accounts.emplace(Account::Amp0, std::move(account));
    model::Wallets wallets;
    wallets.emplace(kId, std::move(wallet));
    return wallets;
}

struct Check {
    double first_us = 0;
    double repeat_us = 0;
    bool found = false;
};

Check amp0_check(const model::wallet::Wallet& wallet, std::uint32_t pointer) {
    const auto address =
        *wallet.accounts.at(Account::Amp0).descriptor.address(pointer, elements::Network::Liquid);
    Check out;
    out.first_us = best_us(3, [&] {
        swap::Amp0Scripts fresh;
        out.found = swap::amp0_address_index(wallet, address, &fresh) == pointer;
    });
    swap::Amp0Scripts kept;
    (void)swap::amp0_address_index(wallet, address, &kept);
    out.repeat_us = best_us(20, [&] {
        out.found = out.found && swap::amp0_address_index(wallet, address, &kept) == pointer;
    });
    return out;
}

// The wallet of a swap fixture: the test phrase's native account with the fixture's coins.
model::Wallets fixture_wallet(const testing_swap_pset::Fixture& f) {
    const auto& params = velmarin_wallet::network::parameters(Network::Regtest);
    model::wallet::Wallet wallet;
    wallet.id = kId;
    wallet.network = Network::Regtest;
    wallet.signer = *bitcoin::Mnemonic::parse(testing_swap_pset::kPhrase);
    auto descriptor = *zorv_purse::descriptor::PurseDescriptor::from_str(f.descriptor);
    auto& account = wallet.accounts.emplace(Account::P2wpkh, model::wallet::AccountData(descriptor))
                        .first->second;
    account.account_id = velmarin_wallet::zorv_mng::AccountId{1};
    wallet.market_assets = {{params.policy_asset, "Liquid Bitcoin", "L-BTC", 8, {1}},
                            {params.usdt_asset, "Tether USD", "USDt", 8, {2}}};
    model::Wallets wallets;
    wallets.emplace(kId, std::move(wallet));
    return wallets;
}

struct Received {
    double us = 0;
    std::size_t inputs = 0;
    bool signed_request = false;
};

// quote_received of the fixture's exact PSET, each round on an accept made afresh.
Received quote_received(const testing_swap_pset::Fixture& f) {
    const auto wallets = fixture_wallet(f);
    swap::Model popup{.wallet_id = kId};
    popup.address_cache.emplace(swap::AddressSources{}, swap::Addresses{f.receive(), f.change()});
    const auto quoted =
        swap::quote_amounts(f.quote.base_amount, f.quote.quote_amount, f.quote.server_fee,
                            f.quote.fixed_fee, false, false, 8, 8);
    Received out;
    double best = 1e12;
    for (int round = 0; round < 10; ++round) {
        popup.started = swap::Started{.utxos = f.offered,
                                      .asset_pair = {f.deliver_asset, f.receive_asset},
                                      .asset_type = swap::AssetType::Base,
                                      .trade_dir = swap::TradeDir::Sell};
        popup.accept =
            swap::accept_state::Accepting{swap::QuoteId{9}, quoted, std::chrono::hours(1),
                                          wallets.at(kId).mnemonic()->get().clone()};
        auto answer = f.get_quote(testing_swap_pset::kExact);
        const auto start = Clock::now();
        const auto outcomes = popup.quote_received(wallets, swap::QuoteId{9}, std::move(answer));
        best =
            std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        const auto* sign =
            outcomes.size() == 1 ? std::get_if<swap::outcome::SignPset>(&outcomes[0]) : nullptr;
        out.signed_request = sign != nullptr;
        out.inputs = sign ? sign->request.pset.inputs.size() : 0;
    }
    out.us = best;
    return out;
}

}  // namespace

int main() {
    bench::pin_to_one_core();

    std::size_t rows20 = 0;
    std::size_t rows300 = 0;
    const double view20 = view_us(20, rows20);
    const double view300 = view_us(300, rows300);

    const auto wallets = swap_wallet(20, true);
    const auto& lbtc = velmarin_wallet::network::parameters(Network::Mainnet).policy_asset;
    std::size_t offered = 0;
    const double utxos = best_us(3, [&] {
        auto got = swap::swap_utxos(wallets.at(kId), lbtc);
        offered = got ? got->size() : 0;
    });
    // As a start of the popup calls it: the scripts derived by its earlier starts are kept.
    swap::RedeemScripts kept;
    (void)swap::swap_utxos(wallets.at(kId), lbtc, &kept);
    std::size_t again = 0;
    const double kept_us = best_us(20, [&] {
        auto got = swap::swap_utxos(wallets.at(kId), lbtc, &kept);
        again = got ? got->size() : 0;
    });

    const auto amp = amp0_wallet();
    const Check ahead = amp0_check(amp.at(kId), kLastPointer + 1'000);
    const Check back = amp0_check(amp.at(kId), 1);

    std::printf(
        "popup view, 20 listed assets, %zu coins in 3 accounts: %.1f us (%zu rows; target 2000 "
        "us)\n",
        kCoins, view20, rows20);
    std::printf("popup view, 300 listed assets, %zu coins in 3 accounts: %.1f us (%zu rows)\n",
                kCoins, view300, rows300);
    std::printf("swap_utxos, %zu coins of the asset in 3 accounts: %.1f us (%zu offered)\n", kCoins,
                utxos, offered);
    std::printf("swap_utxos again with the scripts kept by earlier starts: %.1f us (%zu offered)\n",
                kept_us, again);
    for (const auto& [name, check] : {std::pair{"L+1000", ahead}, std::pair{"1", back}}) {
        std::printf(
            "amp0_address_index, L = %u, match at %s: first %.1f us, repeat %.1f us (target 1000 "
            "us)\n",
            kLastPointer, name, check.first_us, check.repeat_us);
    }
    const auto committed = quote_received(testing_swap_pset::committed());
    const auto many = quote_received(testing_swap_pset::make(50));
    for (const auto& [name, received] :
         {std::pair{"the committed swap PSET", committed}, std::pair{"50 wallet inputs", many}}) {
        std::printf(
            "quote_received, %s (%zu inputs): %.1f us (anchor: two rewinds of about 4 ms "
            "each)\n",
            name, received.inputs, received.us);
    }
    const bool amp_ok =
        ahead.found && back.found && ahead.repeat_us <= 1000.0 && back.repeat_us <= 1000.0;
    const bool accept_ok = committed.signed_request && committed.inputs == 2 &&
                           many.signed_request && many.inputs == 51;
    return amp_ok && accept_ok && view20 <= 2000.0 && rows20 == 20 && rows300 == 300 &&
                   offered == kCoins && again == kCoins
               ? 0
               : 1;
}
