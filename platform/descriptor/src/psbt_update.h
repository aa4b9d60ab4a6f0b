// Fills the inputs and outputs of a Bitcoin PSBT from the descriptors that describe their
// scripts, as an updater does: key derivations, redeem and witness scripts, and the taproot
// internal key, tree and key origins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>

#include "platform/bitcoin/src/psbt.h"
#include "platform/descriptor/src/descriptor.h"
#include "platform/descriptor/src/error.h"

namespace descriptor {

// Fills input `index` of `psbt` from `descriptor`, a definite descriptor of the output that the
// input spends. Psbt when the index is out of range, when the input carries no spent output to
// check against, when that output's script is not the descriptor's, or for a Liquid descriptor
// (nothing is changed then); the errors of spend_info for a descriptor without concrete scripts.
std::expected<void, Error> update_input(bitcoin::Psbt& psbt, std::size_t index,
                                        const Descriptor& descriptor);
// The same with `descriptor` taken at derivation index `derivation_index`.
std::expected<void, Error> update_input(bitcoin::Psbt& psbt, std::size_t index,
                                        const Descriptor& descriptor,
                                        std::uint32_t derivation_index);

// Fills output `index` of `psbt` from `descriptor`, which must describe the output's script
// (Psbt otherwise, or for an index out of range).
std::expected<void, Error> update_output(bitcoin::Psbt& psbt, std::size_t index,
                                         const Descriptor& descriptor);
std::expected<void, Error> update_output(bitcoin::Psbt& psbt, std::size_t index,
                                         const Descriptor& descriptor,
                                         std::uint32_t derivation_index);

// Records every extended key of `descriptor` that has an origin among the PSBT's global
// extended keys, replacing an entry of the same key.
void add_global_xpubs(bitcoin::Psbt& psbt, const Descriptor& descriptor);

}  // namespace descriptor
