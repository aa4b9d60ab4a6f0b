// Stand-in until the transaction history is built: the history content of the main page.
#pragma once

#include <optional>
#include <string>

#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/ui/msg.h"
#include "velmarin_desktop/ui/page.h"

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
void set_memo(Model& model, WalletId wallet, const std::string& txid,
              const std::optional<std::string>& memo);

}  // namespace velmarin_desktop::model::transactions
