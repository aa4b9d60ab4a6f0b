// Stand-in until the wallets and accounts model is built: fiat prices and the main page's
// balances.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin_desktop::model::portfolio {

struct Prices {};

struct View {
    std::vector<ui::Balance> balances;
    std::optional<ui::page::Portfolio> portfolio;
};

View view(const wallet::Wallet& wallet, const Prices& prices, std::string_view currency);

}  // namespace velmarin_desktop::model::portfolio
