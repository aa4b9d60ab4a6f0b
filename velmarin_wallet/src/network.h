// The wallet's network. Its position (0, 1, 2) is what wallet files store.
#pragma once

#include <string_view>

#include "platform/codec/compact/enumeration.h"

namespace velmarin_wallet::network {

enum class Network { Mainnet, Testnet, Regtest };

constexpr auto compact_enum(const Network*) {
    return codec::compact::enumeration<Network>(3);
}

// "Mainnet", "Testnet", "Regtest".
constexpr std::string_view to_string(Network network) {
    switch (network) {
        case Network::Mainnet:
            return "Mainnet";
        case Network::Testnet:
            return "Testnet";
        case Network::Regtest:
            return "Regtest";
    }
    return "Network";
}

}  // namespace velmarin_wallet::network
