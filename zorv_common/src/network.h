// The kit's Liquid networks: Liquid, Liquid testnet and a local Elements regtest chain with its
// own parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/network.h"

namespace zorv_common::network {

// The parameters of a regtest chain. Of the three, only the policy asset takes part in the
// wallet status.
struct ElementsParams {
    elements::AssetId policy_asset;
    elements::BlockHash genesis_block_hash;
    // The genesis block hash of the Bitcoin chain that the regtest chain pegs to.
    elements::BlockHash parent_genesis_block_hash;
    friend bool operator==(const ElementsParams&, const ElementsParams&) = default;
};

// Overrides of a regtest chain's parameters; `build` takes the default Elements regtest value
// for each one left out.
struct ElementsParamsBuilder {
    std::optional<elements::AssetId> policy_asset = std::nullopt;
    std::optional<elements::BlockHash> genesis_block_hash = std::nullopt;
    std::optional<elements::BlockHash> parent_genesis_block_hash = std::nullopt;

    ElementsParams build() const;
};

struct Mainnet {
    friend bool operator==(const Mainnet&, const Mainnet&) = default;
};
struct Testnet {
    friend bool operator==(const Testnet&, const Testnet&) = default;
};
struct Regtest {
    ElementsParams params;
    friend bool operator==(const Regtest&, const Regtest&) = default;
};

// One of the three kinds, in this order (the tag byte 0 to 2).
struct Network {
    std::variant<Mainnet, Testnet, Regtest> kind;

    // A regtest network with the default Elements regtest parameters.
    static Network default_regtest() { return {Regtest{ElementsParamsBuilder{}.build()}}; }

    // True for Liquid only.
    bool is_mainnet() const { return std::holds_alternative<Mainnet>(kind); }
    // The tag: 0 Mainnet, 1 Testnet, 2 Regtest.
    std::uint8_t tag() const { return static_cast<std::uint8_t>(kind.index()); }
    // The platform network whose address parameters this network's addresses use.
    elements::Network elements_network() const;
    const elements::AddressParams& address_params() const;
    // L-BTC of the network; for regtest, the chain's own policy asset.
    elements::AssetId policy_asset() const;
    // The coin type of account paths: 1776 on Liquid, 1 elsewhere.
    std::uint32_t coin_type() const { return is_mainnet() ? 1776 : 1; }

    friend bool operator==(const Network&, const Network&) = default;
};

}  // namespace zorv_common::network
