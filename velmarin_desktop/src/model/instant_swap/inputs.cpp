/*
 * Turns the coins of the wallet's swap accounts into the inputs that a quote request offers, and
 * lists the ids of those accounts. Coins outside the P2WPKH account get a redeem script derived
 * from their account's descriptor. When the caller passes a RedeemScripts, derived scripts are
 * kept there per account until the descriptor's text changes. A single script that can't be
 * derived fails the whole list.
 */
#include "velmarin_desktop/src/model/instant_swap/inputs.h"

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <variant>

namespace velmarin_desktop::model::instant_swap {

namespace {

using velmarin_wallet::account::Account;

// The server needs the redeem script of a P2SH-wrapped coin to build its input: the P2WPKH
// script of the wrapped key, or the P2WSH script of the wrapped witness script.
std::expected<velmarin_api::Script, std::string> redeem_script(
    const wallet::AccountData& account, const zorv_purse::model::WalletTxOut& coin) {
    if (account.descriptor.confidential() == nullptr) {
        return std::unexpected(std::string("the account has no descriptor"));
    }
    auto definite = account.descriptor.definite_descriptor(coin.ext_int, coin.wildcard_index);
    if (!definite) {
        return std::unexpected(
            fmt::format("can't derive the UTXO descriptor: {}", definite.error().what()));
    }
    // Only sh(wpkh) and sh(wsh) are accepted; a bare P2SH form is refused rather than offered with
    // a script of another kind.
    const auto* sh = std::get_if<::descriptor::Sh>(&definite->form);
    if (sh == nullptr || !(std::holds_alternative<::descriptor::Wpkh>(sh->inner) ||
                           std::holds_alternative<::descriptor::Wsh>(sh->inner))) {
        return std::unexpected(std::string("unexpected descriptor of a P2SH UTXO"));
    }
    auto script = definite->redeem_script();
    if (!script) {
        return std::unexpected(
            fmt::format("can't derive the UTXO descriptor: {}", script.error().what()));
    }
    // Deriving can succeed and still yield no redeem script, which is refused too.
    if (!*script) return std::unexpected(std::string("unexpected descriptor of a P2SH UTXO"));
    return std::move(**script);
}

std::expected<velmarin_api::Script, std::string> kept_script(
    RedeemScripts::Scripts& kept, const wallet::AccountData& account,
    const zorv_purse::model::WalletTxOut& coin) {
    const std::pair key{coin.ext_int, coin.wildcard_index};
    if (const auto found = kept.find(key); found != kept.end()) return found->second;
    auto script = redeem_script(account, coin);
    // A failure isn't kept, so the next call tries again.
    if (script) kept.emplace(key, *script);
    return script;
}

}  // namespace

RedeemScripts::Scripts& RedeemScripts::of(Account kind, const wallet::AccountData& account) {
    auto& derived = accounts_[kind];
    // An account whose descriptor changed would otherwise get scripts of the old one for the same
    // chain and index.
    if (auto text = account.descriptor.to_string(); text != derived.descriptor) {
        derived = Derived{std::move(text), {}};
    }
    return derived.scripts;
}

bool swap_account(Account account) {
    // swap_balances, swap_utxos and signing_accounts all ask here, so the balance shown, the coins
    // offered and the accounts listed agree.
    return account != Account::Amp2;
}

std::expected<std::vector<velmarin_api::Utxo>, std::string> swap_utxos(
    const wallet::Wallet& wallet, const elements::AssetId& asset, RedeemScripts* cache) {
    std::vector<velmarin_api::Utxo> out;
    for (const auto& [kind, account] : wallet.accounts) {
        if (!swap_account(kind)) continue;
        RedeemScripts::Scripts* kept = nullptr;
        for (const auto& coin : account.utxos) {
            if (coin.unblinded.asset != asset) continue;
            std::optional<velmarin_api::Script> script;
            // A native P2WPKH coin is spent without a redeem script, so the field stays empty.
            if (kind != Account::P2wpkh) {
                // Fetched at the first matching coin, so an account without the asset never has
                // its descriptor written out, and the others only once.
                if (cache && !kept) kept = &cache->of(kind, account);
                auto derived =
                    kept ? kept_script(*kept, account, coin) : redeem_script(account, coin);
                if (!derived) return std::unexpected(std::move(derived.error()));
                script = std::move(*derived);
            }
            out.push_back(velmarin_api::Utxo{
                .txid = coin.outpoint.txid,
                .vout = coin.outpoint.vout,
                .asset = coin.unblinded.asset,
                .asset_bf = velmarin_api::AssetBlindingFactor(coin.unblinded.asset_blinder.bytes),
                .value = coin.unblinded.value,
                .value_bf = velmarin_api::ValueBlindingFactor(coin.unblinded.value_blinder.bytes),
                .redeem_script = std::move(script),
            });
        }
    }
    return out;
}

std::vector<velmarin_wallet::zorv_mng::AccountId> signing_accounts(const wallet::Wallet& wallet) {
    std::vector<velmarin_wallet::zorv_mng::AccountId> out;
    for (const auto& [kind, account] : wallet.accounts) {
        if (swap_account(kind) && account.account_id) out.push_back(*account.account_id);
    }
    return out;
}

}  // namespace velmarin_desktop::model::instant_swap
