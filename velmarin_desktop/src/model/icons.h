// The pictures the pages show by number: the built-in ones under fixed image ids, and one image
// id per Liquid asset, whose placeholder gives way to the registry's icon once it arrives.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "velmarin_desktop/src/model/effect.h"
#include "velmarin_desktop/src/ui/effect.h"
#include "velmarin_desktop/src/ui/values.h"
#include "velmarin_wallet/src/asset_registry/meta.h"
#include "velmarin_wallet/src/network.h"

namespace velmarin_desktop::model::icons {

// The built-in pictures' ids: the placeholder, then the bitcoin sign per network, then L-BTC's.
inline constexpr ui::ImageId kPlaceholderImage{0};
inline constexpr std::uint32_t kLastBuiltInImage = 6;

// Bitcoin's sign on the network's colour: 1 mainnet, 2 testnet, 3 regtest.
ui::ImageId bitcoin_image(velmarin_wallet::network::Network network);
// The policy asset's sign: 6 mainnet, 4 testnet, 5 regtest.
ui::ImageId policy_image(velmarin_wallet::network::Network network);

// The picture of one asset: its image id and the registry icon last sent under it (none while
// the placeholder shows).
struct AssetIcon {
    ui::ImageId image;
    std::optional<velmarin_wallet::asset_registry::IconHash> icon_hash;
    friend bool operator==(const AssetIcon&, const AssetIcon&) = default;
};

struct Data {
    std::map<ui::AssetId, AssetIcon> assets;
    std::uint32_t last_image_id = kLastBuiltInImage;  // the last image id handed out

    // The icon data, after appending one image effect per built-in picture, in the order of
    // the ids 0, 1, 2, 3, 6, 4, 5.
    static Data make(Effects& effects);

    // The image id to show for the asset: the policy asset's fixed one, or the asset's own,
    // which its first call takes and shows the placeholder under. Ids are never reused.
    ui::ImageId get_asset_icon(velmarin_wallet::network::Network network, const ui::AssetId& asset,
                               Effects& effects);
    // Shows `bytes` (a registry icon) under the asset's image id, unless the asset has none yet
    // or shows the icon of that hash already.
    void set_asset_image(const ui::AssetId& asset,
                         const velmarin_wallet::asset_registry::IconHash& hash,
                         const base::Bytes& bytes, Effects& effects);
};

}  // namespace velmarin_desktop::model::icons
