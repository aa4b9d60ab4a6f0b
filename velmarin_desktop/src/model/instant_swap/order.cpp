#include "velmarin_desktop/model/instant_swap/order.h"

#include "velmarin_desktop/model/instant_swap/assets.h"
#include "velmarin_desktop/model_texts.h"

namespace velmarin_desktop::model::instant_swap::order {

// Stand-in until the order form is built: every market passes.
std::expected<void, std::string> check_market(const wallet::Wallet&,
                                              const velmarin_api::mkt::AssetPair&) {
    return {};
}

std::string unregistered_amp_id(const wallet::Wallet& wallet, const elements::AssetId& asset) {
    const auto* known = KnownAssets(wallet).find(asset);
    const std::string ticker = known ? known->ticker : wallet::short_asset_id(asset);
    if (wallet.server_assets) {
        const auto found = wallet.server_assets->find(asset);
        if (found != wallet.server_assets->end() && found->second.domain_agent) {
            return texts::swap::error::amp_id_register_at(
                {.ticker = ticker, .registrar = *found->second.domain_agent});
        }
    }
    return texts::swap::error::amp_id_not_registered({.ticker = ticker});
}

}  // namespace velmarin_desktop::model::instant_swap::order
