/*
 * Converts between the page's chains and the model's by shifting the enum value by one, so both
 * must keep the same order after Liquid.
 */
#include "velmarin_desktop/src/model/ostrelle_dialog/records.h"

namespace velmarin_desktop::model::ostrelle_dialog {

Chain chain_of(ui::TetherChain chain) {
    return static_cast<Chain>(static_cast<std::uint8_t>(chain) + 1);
}

std::optional<ui::TetherChain> tether_chain(Chain chain) {
    if (chain == Chain::Liquid) return std::nullopt;
    return static_cast<ui::TetherChain>(static_cast<std::uint8_t>(chain) - 1);
}

}  // namespace velmarin_desktop::model::ostrelle_dialog
