// Stand-in until the wallets and accounts model is built: the asset icons and their image ids.
#pragma once

#include <map>
#include <optional>

#include "velmarin_desktop/model/effect.h"
#include "velmarin_desktop/ui/effect.h"
#include "velmarin_desktop/ui/values.h"
#include "velmarin_wallet/network.h"

namespace velmarin_desktop::model::icons {

struct Slot {
    ui::ImageId image;
    std::optional<base::ByteArray<32>> icon_hash;
};

struct Data {
    std::map<ui::AssetId, Slot> slots;

    // The icon data; appends the images of the built-in icons (none in the stand-in).
    static Data make(Effects& effects);
};

}  // namespace velmarin_desktop::model::icons
