// The kept swap addresses of a wallet, and the check of an address that the server resolved for
// the wallet's AMP ID against its AMP0 account.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/log.h"
#include "velmarin_desktop/src/model/instant_swap/addresses.h"

namespace velmarin_desktop::model::instant_swap {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model::instant_swap";
using base::log::Level;
using velmarin_wallet::account::Account;
using zorv_purse::descriptor::Chain;

elements::Network liquid_network(const wallet::Wallet& wallet) {
    return velmarin_wallet::network::zorv_network(wallet.network).elements_network();
}

// The address of a kept entry. The AMP0 service's pointers number the addresses of one chain,
// receive and change alike; a single-signature account's change is on its internal chain.
std::optional<elements::Address> kept_address(const wallet::Wallet& wallet, Account account,
                                              bool is_change, std::uint32_t index) {
    const auto found = wallet.accounts.find(account);
    if (found == wallet.accounts.end()) return std::nullopt;
    const Chain chain = is_change && account != Account::Amp0 ? Chain::Internal : Chain::External;
    auto address = found->second.descriptor.inner_address(index, liquid_network(wallet), chain);
    if (!address) return std::nullopt;
    return std::move(*address);
}

}  // namespace

void Amp0Scripts::use(const zorv_purse::descriptor::PurseDescriptor& descriptor) {
    auto text = descriptor.to_string();
    if (text == descriptor_) return;
    descriptor_ = std::move(text);
    scripts_.clear();
}

const bitcoin::Script* Amp0Scripts::at(const zorv_purse::descriptor::PurseDescriptor& descriptor,
                                       std::uint32_t pointer) {
    // A single-path descriptor derives straight from its script descriptor, without the copy
    // that picking a chain makes; a multipath one picks its external chain.
    const auto derive = [&]() -> std::optional<bitcoin::Script> {
        if (const auto* ct = descriptor.confidential()) {
            if (auto at = ct->descriptor.at_index(pointer)) {
                auto script = at->script_pubkey();
                if (!script) return std::nullopt;
                return std::move(*script);
            }
        }
        auto script = descriptor.script_pubkey(Chain::External, pointer);
        if (!script) return std::nullopt;
        return std::move(*script);
    };
    if (const auto found = scripts_.find(pointer); found != scripts_.end()) {
        return found->second ? &*found->second : nullptr;
    }
    if (scripts_.size() >= kMaxKept) {
        scratch_ = derive();
        return scratch_ ? &*scratch_ : nullptr;
    }
    const auto& kept = scripts_.emplace(pointer, derive()).first->second;
    return kept ? &*kept : nullptr;
}

std::expected<std::uint32_t, std::string> amp0_address_index(const wallet::Wallet& wallet,
                                                             const elements::Address& address,
                                                             Amp0Scripts* scripts) {
    const auto found = wallet.accounts.find(Account::Amp0);
    if (found == wallet.accounts.end()) {
        return std::unexpected(texts::swap::error::no_amp_account());
    }
    const wallet::AccountData& account = found->second;
    const auto& descriptor = account.descriptor;
    if (descriptor.confidential() == nullptr) {
        return std::unexpected(std::string("the AMP account has no descriptor"));
    }

    std::uint32_t highest_coin = 0;
    for (const auto& coin : account.utxos)
        highest_coin = std::max(highest_coin, coin.wildcard_index);
    std::uint32_t start = highest_coin;
    if (wallet.amp0 && wallet.amp0->client.logged_in()) {
        start = std::max(wallet.amp0->client.last_index(), highest_coin);
    }

    Amp0Scripts local;
    Amp0Scripts& derived = scripts ? *scripts : local;
    derived.use(descriptor);
    // Every pointer is on the external chain: it is split off once for the whole scan.
    const auto external = descriptor.inner_descriptor_if_available(Chain::External);
    const auto& scanned = external ? *external : descriptor;
    const bitcoin::Script wanted = address.script_pubkey();
    const auto refused = [&] {
        return std::unexpected(
            texts::swap::error::not_amp_address({.address = address.to_string()}));
    };
    // The first pointer whose script matches decides: its whole address, blinding key included,
    // must be the one given.
    const auto decide = [&](std::uint32_t pointer) -> std::expected<std::uint32_t, std::string> {
        auto full = descriptor.address(pointer, liquid_network(wallet));
        if (!full || *full != address) return refused();
        return pointer;
    };
    const std::uint32_t last =
        start > UINT32_MAX - kAmpScanAhead ? UINT32_MAX : start + kAmpScanAhead;
    // Addresses issued since the last one the wallet heard of come first, then older ones;
    // pointer 0 is never issued.
    for (std::uint32_t pointer = start; pointer < last;) {
        ++pointer;
        const auto* script = derived.at(scanned, pointer);
        if (script && *script == wanted) return decide(pointer);
    }
    for (std::uint32_t pointer = start; pointer >= 1; --pointer) {
        const auto* script = derived.at(scanned, pointer);
        if (script && *script == wanted) return decide(pointer);
    }
    return refused();
}

namespace address_cache {

std::expected<elements::Address, Refused> kept(const wallet::Wallet& wallet, Account account,
                                               bool is_change) {
    const auto entry = wallet.swap_addresses.find({account, is_change});
    if (entry == wallet.swap_addresses.end()) return std::unexpected(Refused::NotKept);
    const auto found = wallet.accounts.find(account);
    if (found == wallet.accounts.end()) return std::unexpected(Refused::NotKept);
    const std::uint32_t index = entry->second;
    if (account == Account::Amp0) {
        const auto& issued = found->second.scan_to_index;
        if (!issued) return std::unexpected(Refused::NotKept);
        if (index == 0 || index > *issued) {
            VM_LOG_TO(kTarget, Level::Warn, "the kept AMP address {} is not one of the {} issued",
                      index, *issued);
            return std::unexpected(Refused::NotKept);
        }
    }
    auto address = kept_address(wallet, account, is_change, index);
    if (!address) return std::unexpected(Refused::NotKept);
    const bitcoin::Script script = address->script_pubkey();
    const auto& coins = found->second.utxos;
    if (std::ranges::any_of(coins,
                            [&](const auto& coin) { return coin.script_pubkey == script; })) {
        VM_LOG_TO(kTarget, Level::Debug, "the kept swap address {} of {} has a coin, it is used",
                  index, velmarin_wallet::account::to_string(account));
        return std::unexpected(Refused::HasCoin);
    }
    return std::move(*address);
}

std::vector<Key> used(const wallet::Wallet& wallet, const Addresses& addresses) {
    std::vector<Key> out;
    for (const auto& [key, index] : wallet.swap_addresses) {
        const auto address = kept_address(wallet, key.first, key.second, index);
        if (address && (*address == addresses.receive || *address == addresses.change)) {
            out.push_back(key);
        }
    }
    return out;
}

}  // namespace address_cache

}  // namespace velmarin_desktop::model::instant_swap
