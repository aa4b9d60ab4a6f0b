/*
 * Chooses one of four configured explorer addresses by chain and network, with no address for
 * regtest.
 */
#include "velmarin_desktop/src/model/explorer.h"

#include "generated/deployment.h"

namespace velmarin_desktop::model::explorer {

std::optional<std::string_view> base_url(ui::Chain chain,
                                         velmarin_wallet::network::Network network) {
    using velmarin_wallet::network::Network;
    const bool bitcoin = chain == ui::Chain::Bitcoin;
    switch (network) {
        case Network::Mainnet:
            return bitcoin ? deployment::kExplorerBitcoinMainnet
                           : deployment::kExplorerLiquidMainnet;
        case Network::Testnet:
            return bitcoin ? deployment::kExplorerBitcoinSignet
                           : deployment::kExplorerLiquidTestnet;
        // Leaves the switch for the nullopt below, so a caller must be ready to show a transaction
        // or asset without a link.
        case Network::Regtest:
            break;
    }
    return std::nullopt;
}

}  // namespace velmarin_desktop::model::explorer
