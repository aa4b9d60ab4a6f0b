/*
 * Turns the output script of a definite Liquid descriptor into an address, refusing a Bitcoin
 * descriptor before any script is derived.
 */
#include "platform/descriptor/src/liquid_address.h"

#include "platform/base/src/expected.h"

namespace descriptor {

std::expected<elements::Address, Error> liquid_address(
    const Descriptor& descriptor, elements::Network network,
    const std::optional<secp::PublicKey>& blinding_key) {
    if (descriptor.dialect != Dialect::Elements) {
        return std::unexpected(
            Error(Error::Kind::NoAddress, "a Bitcoin descriptor has no Liquid address"));
    }
    const auto script = VM_TRY(descriptor.script_pubkey());
    auto address = elements::Address::from_script(script, blinding_key, network);
    // Whatever makes from_script fail is reported as NoAddress, with its own text kept.
    if (!address) return std::unexpected(Error(Error::Kind::NoAddress, address.error().what()));
    return *address;
}

}  // namespace descriptor
