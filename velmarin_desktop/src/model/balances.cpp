// A wallet's Liquid balance list and its small balance and account questions.
#include <array>
#include <map>
#include <set>

#include "platform/base/src/saturating.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/model/wallet.h"

namespace velmarin_desktop::model::wallet {

std::uint64_t Wallet::balance_in(const elements::AssetId& asset, bool (*filter)(Account)) const {
    std::uint64_t total = 0;
    for (const auto& [kind, account] : accounts) {
        if (!filter(kind)) continue;
        for (const auto& coin : account.utxos) {
            if (coin.unblinded.asset == asset) base::add_saturating(total, coin.unblinded.value);
        }
    }
    return total;
}

std::uint64_t Wallet::balance_of(const elements::AssetId& asset_id) const {
    return balance_in(asset_id, [](Account) { return true; });
}

std::uint64_t Wallet::btc_balance() const {
    std::uint64_t total = 0;
    for (const auto& [kind, account] : btc_accounts) {
        for (const auto& coin : account.utxos) base::add_saturating(total, coin.txout.value);
    }
    return total;
}

std::optional<AnyAccount> Wallet::payout_account(ui::Chain chain) const {
    // Single-signature accounts first: their payouts need no co-signer to be spent.
    constexpr std::array kLiquid = {Account::P2wpkh, Account::P2shWpkh, Account::Amp2,
                                    Account::Amp0};
    constexpr std::array kBitcoin = {BtcAccount::P2tr, BtcAccount::P2wpkh, BtcAccount::P2shWpkh};
    if (chain == ui::Chain::Liquid) {
        for (const Account kind : kLiquid) {
            if (accounts.contains(kind)) return kind;
        }
    } else {
        for (const BtcAccount kind : kBitcoin) {
            if (btc_accounts.contains(kind)) return kind;
        }
    }
    return std::nullopt;
}

void update_balances(Model& model, WalletId id, Effects& effects) {
    const auto found = model.wallets.find(id);
    if (found == model.wallets.end()) return;
    const Network network = found->second.network;
    const auto& params = velmarin_wallet::network::parameters(network);
    const elements::AssetId& policy = params.policy_asset;
    const elements::AssetId& usdt = params.usdt_asset;
    const bool has_liquid = !found->second.accounts.empty();
    // USDt's record is wanted before the wallet holds any, so that its 0 entry can show.
    if (has_liquid) model.registry_want(network, usdt, effects);

    // The registry's events may have refreshed the wallets meanwhile; this one is still open
    // (nothing here closes a wallet), but it is looked up again.
    Wallet& wallet = model.wallets.at(id);
    std::map<elements::AssetId, std::uint64_t> totals;
    for (const auto& [kind, account] : wallet.accounts) {
        for (const auto& coin : account.utxos) {
            base::add_saturating(totals[coin.unblinded.asset], coin.unblinded.value);
        }
    }
    if (has_liquid) {
        totals.try_emplace(policy, 0);
        // An unknown USDt is not shown: a 0 entry named by its short id would only puzzle.
        if (known_asset(model, network, usdt)) totals.try_emplace(usdt, 0);
    }

    std::map<elements::AssetId, std::optional<KnownAsset>> known;
    std::set<elements::AssetId> wanted;
    for (const auto& [asset, amount] : totals) {
        known.emplace(asset, known_asset(model, network, asset));
        if (asset != policy) wanted.insert(asset);
    }
    // Assets the wallet once held or sent, and that nobody described yet, are asked for too;
    // each is looked up once however many transactions name it.
    std::set<elements::AssetId> looked_up;
    for (const auto& [kind, account] : wallet.accounts) {
        for (const auto& tx : account.txs) {
            for (const auto& [asset, change] : tx.balance) {
                if (totals.contains(asset) || !looked_up.insert(asset).second) continue;
                if (!known_asset(model, network, asset)) wanted.insert(asset);
            }
        }
    }

    // L-BTC, then USDt, then the others in the map's order: by the ids' stored bytes.
    std::vector<std::pair<const elements::AssetId*, std::uint64_t>> ordered;
    ordered.reserve(totals.size());
    for (const elements::AssetId* first : {&policy, &usdt}) {
        if (const auto entry = totals.find(*first); entry != totals.end()) {
            ordered.emplace_back(&entry->first, entry->second);
        }
    }
    for (const auto& [asset, amount] : totals) {
        if (asset != policy && asset != usdt) ordered.emplace_back(&asset, amount);
    }

    std::vector<AssetBalance> balances;
    balances.reserve(ordered.size());
    for (const auto& [asset, amount] : ordered) {
        const std::optional<KnownAsset>& record = known.at(*asset);
        KnownAsset shown = record ? *record : KnownAsset::unknown(*asset);
        balances.push_back(AssetBalance{std::move(shown.name), std::move(shown.ticker), *asset,
                                        amount, model.asset_icon(network, *asset, effects),
                                        shown.precision});
    }
    wallet.balances = std::move(balances);

    if (!wanted.empty()) model.registry_want(network, wanted, effects);
    addresses::rebuild(model, id);
    transactions::rebuild(model, id);
}

}  // namespace velmarin_desktop::model::wallet
