/*
 * Maps the wallet's network to the constants and to the network values that the other libraries
 * expect. The records are built together on the first call to parameters(), which parses the asset
 * ids and account paths from text, and later calls return references to the same objects. The
 * kit's regtest value takes its policy asset from that record, while the Bitcoin accounts' network
 * is chosen by a separate switch that does not read the record.
 */
#include "velmarin_wallet/src/network.h"

#include "generated/deployment.h"
#include "platform/base/src/assert.h"

namespace velmarin_wallet::network {

namespace {

elements::AssetId asset(std::string_view display_hex) {
    auto id = elements::AssetId::parse(display_hex);
    VM_ASSERT(id.has_value(), "const must be valid");
    return *id;
}

// A path that does not parse trips the assertion while the records are being built, so a typo in
// one network's constant also stops a process that uses another network.
bitcoin::DerivationPath path(std::string_view text) {
    auto parsed = bitcoin::DerivationPath::parse(text);
    VM_ASSERT(parsed.has_value(), "const must be valid");
    return *parsed;
}

NetworkParameters make(Network network) {
    switch (network) {
        case Network::Mainnet:
            // The second path level is the coin type: 1776' for Liquid here, 1' for both testnet
            // and regtest below, so those two derive the same account paths.
            return {
                .address_params = elements::network_params(elements::Network::Liquid).address,
                .asset_registry_url = deployment::kAssetRegistryUrlMainnet,
                .amp0_service_pubkey =
                    "02c408c3bb8a3d526103fb93246f54897bdd997904d3e18295b49a26965cb41b7f",
                .amp0_service_chain_code =
                    "02721cc509aa0c2f4a90628e9da0391b196abeabc6393ed4789dd6222c43c489",
                .policy_asset =
                    asset("6f0279e9ed041c3d710a9f57d0c02928416460c4b722ae3457a11eec381c526d"),
                .usdt_asset =
                    asset("ce091c998b83c78bb71a632313ba3760f1763d9cfcffae02258ffa9865a37bd2"),
                .p2sh_wpkh_path = path("49'/1776'/0'"),
                .p2wpkh_path = path("84'/1776'/0'"),
                .bitcoin_network = bitcoin::Network::Bitcoin,
            };
        case Network::Testnet:
            return {
                .address_params =
                    elements::network_params(elements::Network::LiquidTestnet).address,
                .asset_registry_url = deployment::kAssetRegistryUrlTestnet,
                .amp0_service_pubkey =
                    "02c47d84a5b256ee3c29df89642d14b6ed73d17a2b8af0aca18f6f1900f1633533",
                .amp0_service_chain_code =
                    "c660eec6d9c536f4121854146da22e02d4c91d72af004d41729b9a592f0788e5",
                .policy_asset =
                    asset("144c654344aa716d6f3abcc1ca90e5641e4e2a7f633bc09fe3baf64585819a49"),
                .usdt_asset =
                    asset("b612eb46313a2cd6ebabd8b7a8eed5696e29898b87a43bff41c94f51acef9d73"),
                .p2sh_wpkh_path = path("49'/1'/0'"),
                .p2wpkh_path = path("84'/1'/0'"),
                .bitcoin_network = bitcoin::Network::Testnet,
            };
        case Network::Regtest:
            // Regtest leaves the switch for the return below, which also gives a value outside the
            // enum a complete record.
            break;
    }
    return {
        .address_params = elements::network_params(elements::Network::ElementsRegtest).address,
        .asset_registry_url = "",
        .amp0_service_pubkey = "",
        .amp0_service_chain_code = "",
        .policy_asset = asset("2184a905372defaf7b0f506c01a54f734f7c0d0d60bbd1c2d90896a9438c1b76"),
        .usdt_asset = asset("dd7fc500fbb8527cfa188cfb6e1a76194edc2884f779f63bfa3ccb2fea0b697e"),
        .p2sh_wpkh_path = path("49'/1'/0'"),
        .p2wpkh_path = path("84'/1'/0'"),
        .bitcoin_network = bitcoin::Network::Regtest,
    };
}

}  // namespace

const NetworkParameters& parameters(Network network) {
    // Function-local statics are initialized once even when threads race to the first call, so
    // callers need no lock and may keep the reference.
    static const NetworkParameters kMainnet = make(Network::Mainnet);
    static const NetworkParameters kTestnet = make(Network::Testnet);
    static const NetworkParameters kRegtest = make(Network::Regtest);
    switch (network) {
        case Network::Mainnet:
            return kMainnet;
        case Network::Testnet:
            return kTestnet;
        case Network::Regtest:
            break;
    }
    return kRegtest;
}

zorv_common::network::Network zorv_network(Network network) {
    namespace kit = zorv_common::network;
    switch (network) {
        case Network::Mainnet:
            return {kit::Mainnet{}};
        case Network::Testnet:
            return {kit::Testnet{}};
        case Network::Regtest:
            break;
    }
    // Reading the asset from the shared record keeps the kit and the wallet agreed on which asset
    // pays fees.
    const kit::ElementsParamsBuilder builder{.policy_asset = parameters(network).policy_asset};
    return {kit::Regtest{builder.build()}};
}

bitcoin::Network btc_network(Network network) {
    switch (network) {
        case Network::Mainnet:
            return bitcoin::Network::Bitcoin;
        case Network::Testnet:
            // Differs from the testnet record, whose bitcoin_network is Testnet; the two values
            // are not interchangeable.
            return bitcoin::Network::Signet;
        case Network::Regtest:
            break;
    }
    return bitcoin::Network::Regtest;
}

}  // namespace velmarin_wallet::network
