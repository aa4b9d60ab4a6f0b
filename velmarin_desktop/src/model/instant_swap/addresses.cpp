// Where the swap addresses come from.
#include "velmarin_desktop/model/instant_swap/model.h"

namespace velmarin_desktop::model::instant_swap {

// Stand-in until the swap addresses are built: the default sources, for any wallet.
std::expected<AddressSources, std::string> Model::address_sources(const wallet::Wallet&,
                                                                  const AssetId&, const AssetId&) {
    return AddressSources{};
}

}  // namespace velmarin_desktop::model::instant_swap
