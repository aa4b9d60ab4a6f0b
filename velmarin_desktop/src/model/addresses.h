// Stand-in until the wallets and accounts model is built: the Addresses content of the main page.
#pragma once

#include <optional>
#include <string>

#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin_desktop::model::addresses {

struct Page {
    WalletId wallet;
    std::optional<std::string> text;
    ui::SharedList<ui::AddressRow> addresses;
    ui::SharedList<ui::UtxoRow> utxos;
    bool flag = false;
};

// Opens the content for the wallet, or reloads it.
void open(Model& model, WalletId wallet, Effects& effects);
// Lists the addresses of every started account again when the page shows the wallet (stand-in:
// it records its call, see wallet::standin_calls).
void reload(Model& model, WalletId wallet, Effects& effects);
// Recomputes both tables when the page shows the wallet (stand-in: it records its call).
void rebuild(Model& model, WalletId wallet);

}  // namespace velmarin_desktop::model::addresses
