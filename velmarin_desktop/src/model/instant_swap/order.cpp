#include "velmarin_desktop/model/instant_swap/order.h"

namespace velmarin_desktop::model::instant_swap::order {

// Stand-in until the order form is built: every market passes.
std::expected<void, std::string> check_market(const wallet::Wallet&,
                                              const velmarin_api::mkt::AssetPair&) {
    return {};
}

}  // namespace velmarin_desktop::model::instant_swap::order
