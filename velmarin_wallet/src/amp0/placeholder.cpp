#include "velmarin_wallet/amp0/placeholder.h"

namespace velmarin_wallet::amp0 {

std::expected<void, Error> finalize_with_placeholder(
    [[maybe_unused]] elements::Pset& pset, const std::set<elements::OutPoint>& amp0_inputs) {
    if (amp0_inputs.empty()) return {};
    return std::unexpected(Error{error::Transaction{"AMP0 inputs cannot be finished yet"}});
}

}  // namespace velmarin_wallet::amp0
