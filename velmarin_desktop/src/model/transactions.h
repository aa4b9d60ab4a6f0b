// Stand-in until the transaction history is built: the history content of the main page.
#pragma once

#include <optional>
#include <string>

#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/ui/msg.h"
#include "velmarin_desktop/ui/page.h"
#include "velmarin_wallet/account.h"

namespace velmarin_desktop::model::transactions {

struct Page {
    WalletId wallet;
    std::string search;
    ui::SharedList<ui::TxRow> rows;
};

void open(Model& model, WalletId wallet, Effects& effects);
void update(Model& model, const ui::UiTransactions& message, Effects& effects);
ui::UiPage view(const Page& page);
void export_file_picked(Model& model, const ui::OpenFileResult& result, Effects& effects);
// List one account again when the page shows its wallet (stand-ins: they record their calls,
// see wallet::standin_calls).
void reload_liquid(Model& model, WalletId wallet, velmarin_wallet::account::Account account,
                   Effects& effects);
void reload_bitcoin(Model& model, WalletId wallet, velmarin_wallet::account::BtcAccount account,
                    Effects& effects);
void set_memo(Model& model, WalletId wallet, const std::string& txid,
              const std::optional<std::string>& memo);

}  // namespace velmarin_desktop::model::transactions
