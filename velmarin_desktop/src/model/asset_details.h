// Stand-in until the wallets and accounts model is built: the asset-details popup.
#pragma once

#include <optional>

#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin_desktop::model::asset_details {

struct State {
    WalletId wallet;
    ui::AssetId asset;
};

void open(Model& model, WalletId wallet, const ui::AssetId& asset, Effects& effects);
void update(Model& model, bool open_market, Effects& effects);
std::optional<ui::UiPage> view(const State& state, const Model& model);

}  // namespace velmarin_desktop::model::asset_details
