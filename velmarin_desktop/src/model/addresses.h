// The addresses page of the main page: every address of every account of one wallet with what it
// holds now, and the wallet's coins. Address lists come from the account managers, asked once
// per started account at each reload; the coins are those the account sync keeps.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/ui/page.h"
#include "velmarin_wallet/src/account.h"
#include "velmarin_wallet/src/bdk_mng/manager.h"
#include "velmarin_wallet/src/zorv_mng/manager.h"

namespace velmarin_desktop::model::addresses {

struct Page {
    WalletId wallet_id;
    // Each account's address list as last received.
    std::map<velmarin_wallet::account::Account, std::vector<velmarin_wallet::zorv_mng::AddressInfo>>
        liquid_addresses = {};
    std::map<velmarin_wallet::account::BtcAccount,
             std::vector<velmarin_wallet::bdk_mng::AddressInfo>>
        bitcoin_addresses = {};
    std::uint32_t pending = 0;              // address-list requests not answered yet
    std::optional<std::string> error = {};  // of the last listing that failed
    ui::SharedList<ui::AddressRow> address_rows = {};
    ui::SharedList<ui::UtxoRow> utxo_rows = {};
};

// The two tables of a rebuild.
struct Rows {
    std::vector<ui::AddressRow> addresses;
    std::vector<ui::UtxoRow> utxos;
};

// Opens a fresh page on the wallet (nothing of an earlier page is kept) and reloads it; nothing
// happens when the wallet is not open.
void open(Model& model, WalletId wallet, Effects& effects);
// Asks every started account of the wallet for its address list, when the page shows the
// wallet, and rebuilds at once so that the coins show before the lists arrive.
void reload(Model& model, WalletId wallet, Effects& effects);
// Recomputes both tables, when the page shows the wallet and the wallet is open.
void rebuild(Model& model, WalletId wallet);
// The tables of the wallet: Liquid accounts first, then Bitcoin ones, each in key order. Sums per
// address stop at the largest amount, with one warning per call.
Rows rows(const Model& model, const wallet::Wallet& wallet, const Page& page);
// The page as the UI shows it; loading while a list is awaited.
ui::page::Addresses view(const Page& page);

// "P2WPKH", "P2SH-P2WPKH", "AMP0", "AMP2", "P2TR": how the pages name an account's kind.
std::string_view account_name(velmarin_wallet::account::Account account);
std::string_view account_name(velmarin_wallet::account::BtcAccount account);
// "Liquid P2WPKH", "Bitcoin P2TR": the kind's name after its chain's.
std::string account_label(velmarin_wallet::account::Account account);
std::string account_label(velmarin_wallet::account::BtcAccount account);

}  // namespace velmarin_desktop::model::addresses
