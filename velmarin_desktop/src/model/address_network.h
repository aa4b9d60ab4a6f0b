// Which network a parsed Liquid address is written for.
#pragma once

#include "platform/elements/src/address.h"
#include "velmarin_wallet/src/network.h"

namespace velmarin_desktop::model {

// Whether `address` is written as addresses of `network`'s Liquid chain are: the same three
// prefixes and the same human-readable parts, whose letter case does not matter.
bool is_on_network(const elements::Address& address, velmarin_wallet::network::Network network);

}  // namespace velmarin_desktop::model
