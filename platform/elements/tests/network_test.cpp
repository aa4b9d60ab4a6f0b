/*
 * Pins the constants of the three networks, so that a mistyped prefix, asset id or genesis hash
 * fails here and not as an unusable address or signature. Address parameters are compared with
 * generated vectors, the ids with literals written out in the test. The last test covers a hash
 * that is computed from a block header.
 */
#include "platform/elements/src/network.h"

#include <gtest/gtest.h>

#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using elements::Network;

TEST(Network, AddressParametersMatchTheGeneratedAddresses) {
    const auto vectors = vector_loader::load("liquid-generated/addresses.json");
    // Pairs each network with its key in the vector file, which differs from the name that
    // to_string gives: "mainnet" here is "Liquid" in the next test.
    const std::pair<Network, const char*> names[] = {{Network::Liquid, "mainnet"},
                                                     {Network::LiquidTestnet, "testnet"},
                                                     {Network::ElementsRegtest, "regtest"}};
    for (const auto& [network, name] : names) {
        const auto& expected = vectors["network_parameters"][name];
        const auto& params = elements::network_params(network).address;
        EXPECT_EQ(params.p2pkh_prefix, expected["p2pkh_prefix"].get<int>()) << name;
        EXPECT_EQ(params.p2sh_prefix, expected["p2sh_prefix"].get<int>()) << name;
        EXPECT_EQ(params.blinded_prefix, expected["confidential_prefix"].get<int>()) << name;
        EXPECT_EQ(params.bech32_hrp, expected["bech32_hrp"].get<std::string>()) << name;
        EXPECT_EQ(params.blech32_hrp, expected["blech32_hrp"].get<std::string>()) << name;
    }
}

// Ids are written in display order and held reversed.
TEST(Network, PolicyAssetsAndGenesisBlocks) {
    struct Case {
        Network network;
        std::string_view name;
        std::string_view policy_asset;
        std::string_view genesis;
    };
    const Case cases[] = {
        {Network::Liquid, "Liquid",
         "6f0279e9ed041c3d710a9f57d0c02928416460c4b722ae3457a11eec381c526d",
         "1466275836220db2944ca059a3a10ef6fd2ea684b0688d2c379296888a206003"},
        {Network::LiquidTestnet, "Liquid testnet",
         "144c654344aa716d6f3abcc1ca90e5641e4e2a7f633bc09fe3baf64585819a49",
         "a771da8e52ee6ad581ed1e9a99825e5b3b7992225534eaa2ae23244fe26ab1c1"},
        {Network::ElementsRegtest, "Elements regtest",
         "5ac9f65c0efcc4775e0baec4ec03abdde22473cd3cf33c0419ca290e0751b225",
         "00902a6b70c2ca83b5d9c815d96a0e2f4202179316970d14ea1847dae5b1ca21"},
    };
    for (const auto& c : cases) {
        const auto& params = elements::network_params(c.network);
        EXPECT_EQ(elements::to_string(c.network), c.name);
        EXPECT_EQ(params.policy_asset.to_string(), c.policy_asset);
        EXPECT_EQ(params.genesis_block_hash.to_string(), c.genesis);
    }
    // The display id ends in 6d, so byte 0 in memory is 0x6d. The string comparison above would
    // still pass if neither parsing nor printing reversed the bytes; this line would not.
    EXPECT_EQ(elements::network_params(Network::Liquid).policy_asset[0], 0x6d);
}

// The expected value is in display order, so the check covers both the hashed header fields and
// the reversal on printing.
TEST(Network, BitcoinRegtestGenesisIsHashedFromItsHeader) {
    EXPECT_EQ(elements::bitcoin_regtest_genesis_hash().to_string(),
              "0f9188f13cb7b2c71f2a335e3a4fc328bf5beb436012afca590b1a11466e2206");
}

}  // namespace
