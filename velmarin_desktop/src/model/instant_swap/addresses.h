// Which kept swap address a wallet may hand out again, which kept entries a swap used, and the
// check that an address the server holds for the wallet's AMP ID is one of its AMP0 account's.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "platform/elements/src/address.h"
#include "velmarin_desktop/src/model/instant_swap/amp0_scripts.h"
#include "velmarin_desktop/src/model/instant_swap/model.h"
#include "velmarin_desktop/src/model/wallet.h"

namespace velmarin_desktop::model::instant_swap {

// How far beyond its start pointer the AMP address check looks.
inline constexpr std::uint32_t kAmpScanAhead = 1000;

// The address pointer of the wallet's AMP0 account that gives `address`: the translated
// "swap.error.no_amp_account", "the AMP account has no descriptor", or the translated
// "swap.error.not_amp_address" when no pointer of the scan gives it. `scripts`, when given,
// keeps the derived scripts for the next call.
std::expected<std::uint32_t, std::string> amp0_address_index(const wallet::Wallet& wallet,
                                                             const elements::Address& address,
                                                             Amp0Scripts* scripts = nullptr);

namespace address_cache {

using velmarin_wallet::account::Account;
using Key = std::pair<Account, bool>;  // (account, is_change)

// Why no kept address is handed out.
enum class Refused : std::uint8_t {
    NotKept,  // no usable entry: none, no such account, no descriptor, a pointer never issued
    HasCoin,  // a coin of the account sits at the address: it has been used
};

// The address kept for (account, is_change), when it may be handed out again.
std::expected<elements::Address, Refused> kept(const wallet::Wallet& wallet, Account account,
                                               bool is_change);
// The keys of the wallet's kept entries, in map order, whose address is one of the two.
std::vector<Key> used(const wallet::Wallet& wallet, const Addresses& addresses);

}  // namespace address_cache

}  // namespace velmarin_desktop::model::instant_swap
