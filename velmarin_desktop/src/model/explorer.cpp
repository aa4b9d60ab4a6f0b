#include "velmarin_desktop/src/model/explorer.h"

#if !defined(VELMARIN_EXPLORER_LIQUID_MAINNET) || !defined(VELMARIN_EXPLORER_LIQUID_TESTNET) || \
    !defined(VELMARIN_EXPLORER_BITCOIN_MAINNET) || !defined(VELMARIN_EXPLORER_BITCOIN_SIGNET)
#error "the explorer URLs come from the build's cache variables"
#endif

namespace velmarin_desktop::model::explorer {

std::optional<std::string_view> base_url(ui::Chain chain,
                                         velmarin_wallet::network::Network network) {
    using velmarin_wallet::network::Network;
    const bool bitcoin = chain == ui::Chain::Bitcoin;
    switch (network) {
        case Network::Mainnet:
            return bitcoin ? VELMARIN_EXPLORER_BITCOIN_MAINNET : VELMARIN_EXPLORER_LIQUID_MAINNET;
        case Network::Testnet:
            return bitcoin ? VELMARIN_EXPLORER_BITCOIN_SIGNET : VELMARIN_EXPLORER_LIQUID_TESTNET;
        case Network::Regtest:
            break;
    }
    return std::nullopt;
}

}  // namespace velmarin_desktop::model::explorer
