// The Bitcoin networks and the prefixes that tell their addresses and extended keys apart.
#pragma once

#include <cstdint>
#include <string_view>

namespace bitcoin {

enum class Network { Bitcoin, Testnet, Testnet4, Signet, Regtest };

// Base58 prefixes and extended-key versions distinguish only the main network from all the
// test networks.
enum class NetworkKind { Main, Test };

constexpr NetworkKind network_kind(Network network) {
    return network == Network::Bitcoin ? NetworkKind::Main : NetworkKind::Test;
}

// "bitcoin", "testnet", "testnet4", "signet", "regtest".
std::string_view to_string(Network network);

// The human-readable part of segwit addresses: "bc", "tb" (testnet, testnet4, signet), "bcrt".
std::string_view segwit_hrp(Network network);

// The base58 version bytes of P2PKH and P2SH addresses.
std::uint8_t p2pkh_prefix(NetworkKind kind);
std::uint8_t p2sh_prefix(NetworkKind kind);

}  // namespace bitcoin
