// Liquid addresses of Liquid descriptors. A confidential descriptor computes the blinding key of
// each derived script and hands it in; without one the address is unconfidential.
#pragma once

#include <expected>
#include <optional>

#include "platform/descriptor/src/descriptor.h"
#include "platform/elements/src/address.h"
#include "platform/elements/src/network.h"
#include "platform/secp/src/keys.h"

namespace descriptor {

// The address of a definite Liquid descriptor on `network`, confidential with `blinding_key`.
// NoAddress for a Bitcoin descriptor and for a script without an address form; the errors of
// script_pubkey otherwise.
std::expected<elements::Address, Error> liquid_address(
    const Descriptor& descriptor, elements::Network network,
    const std::optional<secp::PublicKey>& blinding_key = std::nullopt);

}  // namespace descriptor
