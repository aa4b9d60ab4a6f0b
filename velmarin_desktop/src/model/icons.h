// Stand-in until the wallets and accounts model is built: the asset icons and their image ids.
#pragma once

#include <map>
#include <optional>

#include "velmarin_desktop/model/effect.h"
#include "velmarin_desktop/ui/effect.h"
#include "velmarin_desktop/ui/values.h"
#include "velmarin_wallet/asset_registry/meta.h"
#include "velmarin_wallet/network.h"

namespace velmarin_desktop::model::icons {

struct Slot {
    ui::ImageId image;
    std::optional<velmarin_wallet::asset_registry::IconHash> icon_hash;  // the icon last shown
};

struct Data {
    std::map<ui::AssetId, Slot> slots;
    std::uint32_t next_image = kFirstAssetImage;

    // The policy assets' fixed images of the stand-in; asset slots count up from the next id.
    static constexpr std::uint32_t kFirstAssetImage = 16;

    // The icon data; appends the images of the built-in icons (none in the stand-in).
    static Data make(Effects& effects);

    // The network's policy asset has its fixed image; any other asset gets a slot on first use,
    // whose placeholder image is sent then.
    ui::ImageId get_asset_icon(velmarin_wallet::network::Network network, const ui::AssetId& asset,
                               Effects& effects);
    // Shows `bytes` in the asset's slot, unless it has no slot or shows this icon already.
    void set_asset_image(const ui::AssetId& asset,
                         const velmarin_wallet::asset_registry::IconHash& hash,
                         const base::Bytes& bytes, Effects& effects);
};

}  // namespace velmarin_desktop::model::icons
