// Stand-in until the wallets and accounts model is built: fiat prices and the main page's
// balances.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin_desktop::model::portfolio {

// The fiat price of bitcoin on one network, by currency code.
struct Prices {
    std::map<std::string, double> by_currency;
    friend bool operator==(const Prices&, const Prices&) = default;
};

struct View {
    std::vector<ui::Balance> balances;
    std::optional<ui::page::Portfolio> portfolio;
};

View view(const wallet::Wallet& wallet, const Prices& prices, std::string_view currency);

}  // namespace velmarin_desktop::model::portfolio
