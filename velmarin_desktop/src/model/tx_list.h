// Stand-in until the transaction history is built: a wallet's transactions as the main page and
// the details popup show them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin_desktop::model::tx_list {

// The open transaction-details popup.
struct Details {
    std::string txid;
    WalletId wallet;
    std::uint8_t chain = 0;  // 0 Liquid, 1 Bitcoin
};

std::optional<Details> find_tx(const Model& model, const wallet::Wallet& wallet,
                               std::string_view txid);
std::vector<ui::TxRow> pending_rows(const Model& model, const wallet::Wallet& wallet);
std::optional<ui::UiPage> details_page(const Model& model, const wallet::Wallet& wallet,
                                       const Details& details);

}  // namespace velmarin_desktop::model::tx_list
