/*
 * Resolves the kit's network kinds to the platform's network parameters. Address parameters come
 * from the platform table for each kind, while a regtest chain's policy asset comes from its own
 * stored parameters.
 */
#include "zorv_common/src/network.h"

namespace zorv_common::network {

ElementsParams ElementsParamsBuilder::build() const {
    const auto& regtest = elements::network_params(elements::Network::ElementsRegtest);
    return {
        policy_asset.value_or(regtest.policy_asset),
        genesis_block_hash.value_or(regtest.genesis_block_hash),
        parent_genesis_block_hash.value_or(elements::bitcoin_regtest_genesis_hash()),
    };
}

elements::Network Network::elements_network() const {
    // Indexed by the variant's position, so the order must match the alternatives of `kind`:
    // Regtest, at 2, gives ElementsRegtest.
    static constexpr elements::Network kByTag[] = {elements::Network::Liquid,
                                                   elements::Network::LiquidTestnet,
                                                   elements::Network::ElementsRegtest};
    return kByTag[kind.index()];
}

const elements::AddressParams& Network::address_params() const {
    return elements::network_params(elements_network()).address;
}

elements::AssetId Network::policy_asset() const {
    // Must come before the table lookup, which would give the default regtest asset even when the
    // chain was built with another.
    if (const auto* regtest = std::get_if<Regtest>(&kind)) return regtest->params.policy_asset;
    return elements::network_params(elements_network()).policy_asset;
}

}  // namespace zorv_common::network
