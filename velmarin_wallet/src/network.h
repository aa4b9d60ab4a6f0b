// The wallet's network and the constants that every part of the application reads through it.
// Its position (0, 1, 2) is what wallet files and settings store.
#pragma once

#include <string_view>

#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/network.h"
#include "platform/codec/src/compact/enumeration.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/network.h"
#include "zorv_common/src/network.h"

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

// The constants of one network. Built once; nothing changes them while the program runs.
struct NetworkParameters {
    // How the Liquid chain's addresses are written.
    elements::AddressParams address_params;
    // Base URL of the network's public asset registry; empty for regtest (none).
    std::string_view asset_registry_url;
    // The AMP0 service's public key (33 bytes compressed) and its chain code, in hex; empty for
    // regtest.
    std::string_view amp0_service_pubkey;
    std::string_view amp0_service_chain_code;
    // L-BTC, the asset that pays fees, and USDt.
    elements::AssetId policy_asset;
    elements::AssetId usdt_asset;
    // The Liquid single-signature account paths: nested and native segwit.
    bitcoin::DerivationPath p2sh_wpkh_path;
    bitcoin::DerivationPath p2wpkh_path;
    // Decides the version bytes of extended keys where this record is used; anything but
    // Bitcoin also says that the network is a test network. The Bitcoin accounts run on
    // btc_network() instead.
    bitcoin::Network bitcoin_network;
};

// The network's constant record, shared by every caller.
const NetworkParameters& parameters(Network network);

// The kit's network value for the Liquid accounts of `network`. Regtest carries the regtest
// policy asset and the builder's default for everything else.
zorv_common::network::Network zorv_network(Network network);

// The Bitcoin network the Bitcoin accounts run on: Bitcoin, Signet for testnet, Regtest.
bitcoin::Network btc_network(Network network);

}  // namespace velmarin_wallet::network
