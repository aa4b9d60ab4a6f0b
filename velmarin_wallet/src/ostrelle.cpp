#include "velmarin_wallet/ostrelle.h"

#include <array>

#include "platform/codec/base58.h"
#include "platform/codec/utf8.h"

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

std::optional<Chain> detect_chain(std::string_view address) {
    const std::string_view text = codec::trim_white_space(address);
    const std::size_t n = text.size();
    // A Tron or Ethereum look-alike that fails its own form is still tried as Solana.
    if (n == 34 && text.front() == 'T') {
        const auto payload = codec::base58check_decode(text);
        if (payload && payload->size() == 21 && (*payload)[0] == 0x41) return Chain::Tron;
    } else if (n == 42 && text.starts_with("0x")) {
        const bool hex = text.substr(2).find_first_not_of("0123456789abcdefABCDEF") ==
                         std::string_view::npos;
        if (hex) return Chain::Ethereum;
    }
    if (n >= 32 && n <= 44) {
        const auto bytes = codec::base58_decode(text);
        if (bytes && bytes->size() == 32) return Chain::Solana;
    }
    return std::nullopt;
}

}  // namespace velmarin_wallet::ostrelle
