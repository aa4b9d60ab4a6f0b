// Stand-in until the asset registry's driver is built: the registry of each network.
#pragma once

namespace velmarin_desktop::model::asset_registry {

struct Registries {};

}  // namespace velmarin_desktop::model::asset_registry
