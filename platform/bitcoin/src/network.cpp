/*
 * Maps a network, or its kind, to the names and prefixes used in its addresses. The return after
 * each switch serves values outside the enum and gives the main network's text.
 */
#include "platform/bitcoin/src/network.h"

namespace bitcoin {

std::string_view to_string(Network network) {
    switch (network) {
        case Network::Bitcoin:
            return "bitcoin";
        case Network::Testnet:
            return "testnet";
        case Network::Testnet4:
            return "testnet4";
        case Network::Signet:
            return "signet";
        case Network::Regtest:
            return "regtest";
    }
    return "bitcoin";
}

std::string_view segwit_hrp(Network network) {
    switch (network) {
        case Network::Bitcoin:
            return "bc";
        // These three share a prefix, so a segwit address does not tell which of them it belongs
        // to.
        case Network::Testnet:
        case Network::Testnet4:
        case Network::Signet:
            return "tb";
        case Network::Regtest:
            return "bcrt";
    }
    return "bc";
}

std::uint8_t p2pkh_prefix(NetworkKind kind) {
    return kind == NetworkKind::Main ? 0 : 111;
}

std::uint8_t p2sh_prefix(NetworkKind kind) {
    return kind == NetworkKind::Main ? 5 : 196;
}

}  // namespace bitcoin
