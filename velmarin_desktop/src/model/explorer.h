// The public block explorers that transaction and asset links open: deployment settings, fixed
// at configure time. Regtest has none.
#pragma once

#include <optional>
#include <string_view>

#include "velmarin_desktop/src/ui/values.h"
#include "velmarin_wallet/src/network.h"

namespace velmarin_desktop::model::explorer {

// An https URL without a trailing "/"; Bitcoin's testnet explorer is a signet one.
std::optional<std::string_view> base_url(ui::Chain chain,
                                         velmarin_wallet::network::Network network);

}  // namespace velmarin_desktop::model::explorer
