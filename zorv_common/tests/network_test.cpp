/*
 * Pins the constants of the three network kinds and the defaults of the regtest parameter builder.
 * The expected values are written out as literals and not taken from the code under test, so a
 * changed constant fails here. Such a change would alter addresses, asset ids or derivation paths.
 */
#include "zorv_common/src/network.h"

#include <gtest/gtest.h>

namespace zorv_common::network {
namespace {

TEST(NetworkTest, EachKindHasItsParameters) {
    struct Case {
        Network network;
        std::uint8_t tag;
        bool mainnet;
        std::uint8_t p2pkh, p2sh, blinded;
        std::string_view bech32, blech32;
        std::string_view policy_asset;
        std::uint32_t coin_type;
    };
    // Mainnet alone has coin type 1776; testnet and regtest share 1. The tags are distinct and run
    // from 0 to 2.
    const Case cases[] = {
        {{Mainnet{}},
         0,
         true,
         57,
         39,
         12,
         "ex",
         "lq",
         "6f0279e9ed041c3d710a9f57d0c02928416460c4b722ae3457a11eec381c526d",
         1776},
        {{Testnet{}},
         1,
         false,
         36,
         19,
         23,
         "tex",
         "tlq",
         "144c654344aa716d6f3abcc1ca90e5641e4e2a7f633bc09fe3baf64585819a49",
         1},
        {Network::default_regtest(), 2, false, 235, 75, 4, "ert", "el",
         "5ac9f65c0efcc4775e0baec4ec03abdde22473cd3cf33c0419ca290e0751b225", 1},
    };
    for (const auto& c : cases) {
        // Without the cast the tag, an 8-bit integer, would be printed as a control character.
        SCOPED_TRACE(int(c.tag));
        EXPECT_EQ(c.network.tag(), c.tag);
        EXPECT_EQ(c.network.is_mainnet(), c.mainnet);
        const auto& params = c.network.address_params();
        EXPECT_EQ(params.p2pkh_prefix, c.p2pkh);
        EXPECT_EQ(params.p2sh_prefix, c.p2sh);
        EXPECT_EQ(params.blinded_prefix, c.blinded);
        EXPECT_EQ(params.bech32_hrp, c.bech32);
        EXPECT_EQ(params.blech32_hrp, c.blech32);
        EXPECT_EQ(c.network.policy_asset().to_string(), c.policy_asset);
        EXPECT_EQ(c.network.coin_type(), c.coin_type);
    }
}

TEST(NetworkTest, RegtestTakesItsOwnPolicyAsset) {
    const auto asset = *elements::AssetId::parse(
        "0101010101010101010101010101010101010101010101010101010101010101");
    // Only the asset is named, so the other fields take the builder's defaults. The network must
    // report the asset it was given, not the regtest default.
    const Network network{Regtest{ElementsParamsBuilder{.policy_asset = asset}.build()}};
    EXPECT_EQ(network.policy_asset(), asset);
    EXPECT_NE(network, Network::default_regtest());
}

TEST(NetworkTest, ParamsBuilderFillsTheDefaults) {
    const auto defaults = ElementsParamsBuilder{}.build();
    // This is the same asset id that the default regtest network reports in the first test; the
    // two have to change together.
    EXPECT_EQ(defaults.policy_asset.to_string(),
              "5ac9f65c0efcc4775e0baec4ec03abdde22473cd3cf33c0419ca290e0751b225");
    EXPECT_EQ(defaults.genesis_block_hash.to_string(),
              "00902a6b70c2ca83b5d9c815d96a0e2f4202179316970d14ea1847dae5b1ca21");
    EXPECT_EQ(defaults.parent_genesis_block_hash.to_string(),
              "0f9188f13cb7b2c71f2a335e3a4fc328bf5beb436012afca590b1a11466e2206");

    // Overriding the policy asset keeps both default hashes.
    const auto asset = *elements::AssetId::parse(
        "00000000000000000000000000000000000000000000000000000000000000aa");
    // A designated initialiser leaves the unnamed fields at their defaults, so one override must
    // not disturb the hashes.
    const auto overridden = ElementsParamsBuilder{.policy_asset = asset}.build();
    EXPECT_EQ(overridden.policy_asset, asset);
    EXPECT_EQ(overridden.genesis_block_hash, defaults.genesis_block_hash);
    EXPECT_EQ(overridden.parent_genesis_block_hash, defaults.parent_genesis_block_hash);
}

}  // namespace
}  // namespace zorv_common::network
