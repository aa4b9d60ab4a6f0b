#include "velmarin_desktop/model/asset_details.h"

namespace velmarin_desktop::model::asset_details {

void open(Model&, WalletId, const ui::AssetId&, Effects&) {}
void update(Model&, bool, Effects&) {}
std::optional<ui::UiPage> view(const State&, const Model&) { return std::nullopt; }

}  // namespace velmarin_desktop::model::asset_details
