// Fills the inputs and outputs of a Liquid PSET from the Liquid descriptors of their scripts,
// as an updater does: key derivations, redeem and witness scripts, and the taproot internal
// key, tree and key origins (under Liquid's leaf version and tags).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>

#include "platform/descriptor/src/descriptor.h"
#include "platform/descriptor/src/error.h"
#include "platform/elements/src/pset.h"

namespace descriptor {

// Fills input `index` of `pset` from `descriptor`, a definite Liquid descriptor of the output
// that the input spends. Psbt when the index is out of range, when the input carries no spent
// output to check against, when that output's script is not the descriptor's, or for a Bitcoin
// descriptor (nothing is changed then); the errors of spend_info for a descriptor without
// concrete scripts.
std::expected<void, Error> update_input(elements::Pset& pset, std::size_t index,
                                        const Descriptor& descriptor);
// The same with `descriptor` taken at derivation index `derivation_index`.
std::expected<void, Error> update_input(elements::Pset& pset, std::size_t index,
                                        const Descriptor& descriptor,
                                        std::uint32_t derivation_index);

// Fills output `index` of `pset` from `descriptor`, which must describe the output's script.
std::expected<void, Error> update_output(elements::Pset& pset, std::size_t index,
                                         const Descriptor& descriptor);
std::expected<void, Error> update_output(elements::Pset& pset, std::size_t index,
                                         const Descriptor& descriptor,
                                         std::uint32_t derivation_index);

// Records every extended key of `descriptor` that has an origin among the PSET's global
// extended keys, replacing an entry of the same key.
void add_global_xpubs(elements::Pset& pset, const Descriptor& descriptor);

}  // namespace descriptor
