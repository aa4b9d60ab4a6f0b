#include "velmarin_desktop/model/transactions.h"

namespace velmarin_desktop::model::transactions {

void open(Model&, WalletId, Effects&) {}
void update(Model&, const ui::UiTransactions&, Effects&) {}
ui::UiPage view(const Page& page) {
    ui::page::Transactions shown;
    shown.search = page.search;
    shown.rows = page.visible;
    shown.total = static_cast<std::uint32_t>(page.listed.size());
    shown.filter = page.filter;
    return shown;
}
void export_file_picked(Model&, const ui::OpenFileResult&, Effects&) {}
void set_memo(Model&, WalletId, const std::string&, const std::optional<std::string>&) {}

}  // namespace velmarin_desktop::model::transactions
