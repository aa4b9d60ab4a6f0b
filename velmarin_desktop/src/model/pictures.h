// The pictures built into the program (the files of velmarin_desktop/pictures, compiled in).
#pragma once

#include <cstdint>
#include <span>

namespace velmarin_desktop::model::pictures {

// The placeholder of an asset without a registry icon: a 192 by 192 pixel WebP with alpha.
std::span<const std::uint8_t> placeholder();
// The mainnet L-BTC sign: a 192 by 192 pixel WebP with alpha.
std::span<const std::uint8_t> lbtc_mainnet();
// The SVG text of the bitcoin sign on a disc, "@COLOUR@" standing where the disc's colour goes.
std::span<const std::uint8_t> bitcoin_disc();

}  // namespace velmarin_desktop::model::pictures
