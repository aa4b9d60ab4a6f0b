// The coins a swap offers the trading server, the accounts they come from and those that sign.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "velmarin_api/src/utxo.h"
#include "velmarin_desktop/src/model/wallet.h"

namespace velmarin_desktop::model::instant_swap {

// Whether the account takes part in swaps: every Liquid account but AMP2.
bool swap_account(velmarin_wallet::account::Account account);

// The redeem scripts of wrapped coins derived so far, per account, so that the next start does
// not derive every coin's keys again (a wallet with thousands of wrapped coins would otherwise
// stall on every typed digit). An account whose descriptor changed starts afresh.
class RedeemScripts {
public:
    using Scripts =
        std::map<std::pair<zorv_purse::descriptor::Chain, std::uint32_t>, velmarin_api::Script>;
    // The scripts kept for the account of `kind`, emptied first when they came from another
    // descriptor.
    Scripts& of(velmarin_wallet::account::Account kind, const wallet::AccountData& account);

private:
    struct Derived {
        std::string descriptor;  // the text they were derived from
        Scripts scripts;
    };
    std::map<velmarin_wallet::account::Account, Derived> accounts_;
};

// Every unspent output of `asset` in the swap accounts, started or not, in account order and
// then in the account's order, with the redeem script of a P2SH-wrapped coin. One coin whose
// script can't be derived fails the whole list: "the account has no descriptor", "can't derive
// the UTXO descriptor: …" or "unexpected descriptor of a P2SH UTXO". With `cache`, scripts
// derived before are taken from it and new ones kept there.
std::expected<std::vector<velmarin_api::Utxo>, std::string> swap_utxos(
    const wallet::Wallet& wallet, const elements::AssetId& asset, RedeemScripts* cache = nullptr);

// The manager ids of the started swap accounts, in account order: the accounts that sign a swap.
std::vector<velmarin_wallet::zorv_mng::AccountId> signing_accounts(const wallet::Wallet& wallet);

}  // namespace velmarin_desktop::model::instant_swap
