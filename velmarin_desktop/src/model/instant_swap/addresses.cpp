// Where a swap's addresses come from, and what an instance does when they arrive or can't be had.
#include <algorithm>
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "velmarin_desktop/src/model/instant_swap/model.h"
#include "velmarin_desktop/src/model/wallet.h"

namespace velmarin_desktop::model::instant_swap {

namespace {

using velmarin_wallet::account::Account;
using Sourced = std::expected<AddressSource, std::string>;

// An asset that the server trades in an AMP market, as its base.
bool is_amp_asset(const wallet::Wallet& wallet, const AssetId& asset) {
    if (!wallet.markets) return false;
    return std::ranges::any_of(*wallet.markets, [&](const velmarin_api::mkt::MarketInfo& market) {
        return market.type_ == velmarin_api::MarketType::Amp && market.asset_pair.base == asset;
    });
}

// The AMP0 account must be there and logged in before it can give or check an address.
std::expected<void, std::string> amp0_ready(const wallet::Wallet& wallet) {
    if (!wallet.accounts.contains(Account::Amp0)) {
        return std::unexpected(texts::swap::error::no_amp_account());
    }
    if (!wallet.amp0 || !wallet.amp0->connected) {
        return std::unexpected(texts::common::amp_backend_not_connected());
    }
    return {};
}

Sourced amp0_source(const wallet::Wallet& wallet) {
    if (auto ready = amp0_ready(wallet); !ready) return std::unexpected(std::move(ready.error()));
    return address_source::Amp0{};
}

// The first single-signature account that the wallet has gives the address; while it has not
// started there is none (the next kind is not tried). AMP2 never gives one.
Sourced regular_source(const wallet::Wallet& wallet) {
    for (const Account kind : {Account::P2wpkh, Account::P2shWpkh}) {
        const auto found = wallet.accounts.find(kind);
        if (found == wallet.accounts.end()) continue;
        if (!found->second.account_id) {
            return std::unexpected(texts::common::account_not_ready());
        }
        return address_source::Account{*found->second.account_id};
    }
    if (wallet.accounts.contains(Account::Amp0)) return amp0_source(wallet);
    return std::unexpected(texts::swap::error::no_receiving_account());
}

bool shares_an_address(const Addresses& a, const Addresses& b) {
    return a.receive == b.receive || a.receive == b.change || a.change == b.receive ||
           a.change == b.change;
}

}  // namespace

std::expected<AddressSources, std::string> Model::address_sources(const wallet::Wallet& wallet,
                                                                  const AssetId& deliver,
                                                                  const AssetId& receive) {
    Sourced receive_source = [&]() -> Sourced {
        if (!is_amp_asset(wallet, receive)) return regular_source(wallet);
        if (auto ready = amp0_ready(wallet); !ready) {
            return std::unexpected(std::move(ready.error()));
        }
        return address_source::AmpAsset{receive};
    }();
    if (!receive_source) return std::unexpected(std::move(receive_source.error()));
    Sourced change_source =
        is_amp_asset(wallet, deliver) ? amp0_source(wallet) : regular_source(wallet);
    if (!change_source) return std::unexpected(std::move(change_source.error()));
    return AddressSources{std::move(*receive_source), std::move(*change_source)};
}

Outcomes Model::addresses_ready(const AddressSources& sources, const Addresses& addresses) {
    if (requested_sources == sources) requested_sources.reset();
    if (!started || started->sources != sources || started->requested) return {};
    address_cache.emplace(sources, addresses);
    Outcomes out;
    if (auto request = start_request(addresses)) out.push_back(std::move(*request));
    return out;
}

void Model::addresses_failed(const AddressSources& sources, std::string error) {
    if (requested_sources == sources) requested_sources.reset();
    if (!started || started->sources != sources || started->requested) return;
    started.reset();
    quote = quote_state::Failed{std::move(error)};
}

void Model::forget_addresses(const Addresses& addresses) {
    if (address_cache && shares_an_address(address_cache->second, addresses)) {
        address_cache.reset();
    }
}

}  // namespace velmarin_desktop::model::instant_swap
