#include "velmarin_desktop/model/tx_list.h"

namespace velmarin_desktop::model::tx_list {

std::optional<Details> find_tx(const Model&, const wallet::Wallet&, std::string_view) {
    return std::nullopt;
}

std::vector<ui::TxRow> pending_rows(const Model&, const wallet::Wallet&) { return {}; }

std::optional<ui::UiPage> details_page(const Model&, const wallet::Wallet&,
                                       const Details& details) {
    ui::page::TxDetails page;
    page.txid = details.txid;
    page.chain = static_cast<ui::Chain>(details.chain);
    return page;
}

}  // namespace velmarin_desktop::model::tx_list
