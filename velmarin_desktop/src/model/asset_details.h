// The asset-details popup: one Liquid asset of one wallet with its registry data, the supply the
// trading server reports, the wallet's amount and its value, and the way to the asset's market.
#pragma once

#include <optional>
#include <variant>

#include "velmarin_api/src/asset_details.h"
#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/ui/msg.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin_desktop::model::asset_details {

namespace supply {
struct Loading {
    friend bool operator==(const Loading&, const Loading&) = default;
};
struct Unavailable {
    friend bool operator==(const Unavailable&, const Unavailable&) = default;
};
struct Loaded {
    velmarin_api::AssetStats stats;
    friend bool operator==(const Loaded&, const Loaded&) = default;
};
}  // namespace supply
using Supply = std::variant<supply::Loading, supply::Unavailable, supply::Loaded>;

struct State {
    Supply supply = supply::Loading{};
    WalletId wallet = {};
    ui::AssetId asset = {};
    ui::ImageId icon = {};
};

// Shows the asset of the wallet in place of any popup shown, and asks the server for its supply;
// nothing when the wallet is not open.
void open(Model& model, WalletId wallet, const ui::AssetId& asset, Effects& effects);
// Closes the popup; OpenMarket then opens the Markets page on the asset's market, when the wallet
// trades it.
void update(Model& model, ui::UiAssetDetails message, Effects& effects);
// The popup; none when its wallet is no longer open.
std::optional<ui::UiPage> view(const State& state, const Model& model);

}  // namespace velmarin_desktop::model::asset_details
