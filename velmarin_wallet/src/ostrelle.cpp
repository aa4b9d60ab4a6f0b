#include "velmarin_wallet/ostrelle.h"

#include <array>

namespace velmarin_wallet::ostrelle {

namespace {

constexpr std::array<std::string_view, 4> kWireNames = {"liquid", "tron", "ethereum", "solana"};

}  // namespace

std::string_view wire_name(Chain chain) {
    return kWireNames.at(static_cast<std::size_t>(chain));
}

std::optional<Chain> chain_from_wire_name(std::string_view name) {
    for (std::size_t k = 0; k < kWireNames.size(); ++k) {
        if (kWireNames[k] == name) return static_cast<Chain>(k);
    }
    return std::nullopt;
}

}  // namespace velmarin_wallet::ostrelle
