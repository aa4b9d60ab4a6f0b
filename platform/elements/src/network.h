// The Liquid networks and what tells them apart: address prefixes, the human-readable parts of
// segwit and confidential segwit addresses, the policy asset and the genesis block.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/elements/src/chain_ids.h"

namespace elements {

enum class Network { Liquid, LiquidTestnet, ElementsRegtest };

inline constexpr std::array<Network, 3> kNetworks = {Network::Liquid, Network::LiquidTestnet,
                                                     Network::ElementsRegtest};

struct AddressParams {
    std::uint8_t p2pkh_prefix;
    std::uint8_t p2sh_prefix;
    // Put before the P2PKH or P2SH prefix of a confidential base58 address.
    std::uint8_t blinded_prefix;
    std::string_view bech32_hrp;   // unconfidential segwit addresses
    std::string_view blech32_hrp;  // confidential segwit addresses
};

struct NetworkParams {
    std::string_view name;  // "Liquid", "Liquid testnet", "Elements regtest"
    AddressParams address;
    // The asset that pays fees (L-BTC). A regtest chain may choose its own; this is the default.
    AssetId policy_asset;
    BlockHash genesis_block_hash;  // for regtest, that of a chain with the default settings
};

const NetworkParams& network_params(Network network);

// The network's name, as in NetworkParams.
std::string_view to_string(Network network);

// The hash of the Bitcoin regtest genesis block, to which a default Elements regtest chain
// pegs.
BlockHash bitcoin_regtest_genesis_hash();

}  // namespace elements
