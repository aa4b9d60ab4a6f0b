// The fiat values of a wallet's balances: the trading server's USD prices of the Liquid assets and
// USD conversion rates, one record per network refreshed every 60 s while a wallet of the network
// is connected, and the main page's balance rows and totals made of them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/elements/src/chain_ids.h"
#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/ui/page.h"
#include "velmarin_wallet/src/network.h"
#include "velmarin_wallet/src/timer_mng.h"

namespace velmarin_desktop::model::portfolio {

// The server's prices on one network.
struct Prices {
    std::optional<velmarin_wallet::timer_mng::TimerId> refresh_timer;  // of the pending refresh
    std::map<elements::AssetId, double> prices_usd;  // per whole unit of each Liquid asset
    std::map<std::string, double> conversion_rates;  // units of each currency per USD

    // `amount` base units of the asset in `currency` ("USD" needs no rate); none without the
    // asset's price or the currency's rate.
    std::optional<double> value(std::string_view currency, const elements::AssetId& asset,
                                std::uint64_t amount, std::uint8_t precision) const;
    friend bool operator==(const Prices&, const Prices&) = default;
};

// Asks the network's first connected wallet, in id order, for the prices and rates, and again
// 60 s later; the cycle stops at the first turn that finds no connected wallet of the network.
void refresh(Model& model, velmarin_wallet::network::Network network, Effects& effects);

struct View {
    std::vector<ui::Balance> balances;
    std::optional<ui::page::Portfolio> portfolio;
};

// The balance rows of the wallet (Bitcoin first when it has Bitcoin accounts), each valued in
// `currency` when it can be, and the totals: none while the network has no prices.
View view(const wallet::Wallet& wallet, const Prices& prices, std::string_view currency);

}  // namespace velmarin_desktop::model::portfolio
