#include "velmarin_desktop/model/icons.h"

namespace velmarin_desktop::model::icons {

Data Data::make(Effects&) { return Data{}; }

ui::ImageId Data::get_asset_icon(velmarin_wallet::network::Network network,
                                 const ui::AssetId& asset, Effects& effects) {
    if (asset == velmarin_wallet::network::parameters(network).policy_asset) {
        return ui::ImageId{static_cast<std::uint32_t>(network) + 1};
    }
    if (const auto slot = slots.find(asset); slot != slots.end()) return slot->second.image;
    const ui::ImageId image{next_image++};
    slots.emplace(asset, Slot{image, std::nullopt});
    // The stand-in's placeholder is an empty image.
    effects.push_back(effect::Ui{ui::effect::Image{{}, image}});
    return image;
}

void Data::set_asset_image(const ui::AssetId& asset,
                           const velmarin_wallet::asset_registry::IconHash& hash,
                           const base::Bytes& bytes, Effects& effects) {
    const auto slot = slots.find(asset);
    if (slot == slots.end() || slot->second.icon_hash == hash) return;
    slot->second.icon_hash = hash;
    effects.push_back(effect::Ui{ui::effect::Image{bytes, slot->second.image}});
}

}  // namespace velmarin_desktop::model::icons
