// Stand-in until the portfolio is built: fiat prices and the main page's balances.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/elements/chain_ids.h"
#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/ui/page.h"
#include "velmarin_wallet/network.h"
#include "velmarin_wallet/timer_mng.h"

namespace velmarin_desktop::model::portfolio {

// The server's prices on one network.
struct Prices {
    std::optional<velmarin_wallet::timer_mng::TimerId> refresh_timer;  // of the pending refresh
    std::map<elements::AssetId, double> prices_usd;  // per whole unit of each Liquid asset
    std::map<std::string, double> conversion_rates;  // units of each currency per USD
    friend bool operator==(const Prices&, const Prices&) = default;
};

// Asks the network's first connected wallet for its prices, again every 60 s (stand-in: records
// its call, see wallet::standin_calls).
void refresh(Model& model, velmarin_wallet::network::Network network, Effects& effects);

struct View {
    std::vector<ui::Balance> balances;
    std::optional<ui::page::Portfolio> portfolio;
};

View view(const wallet::Wallet& wallet, const Prices& prices, std::string_view currency);

}  // namespace velmarin_desktop::model::portfolio
