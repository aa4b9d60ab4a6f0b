// Finalises the inputs of a Liquid PSET from their partial signatures, as a PSET finaliser
// does, for the spends a wallet of single keys or of a k-of-n multisignature makes: P2WPKH,
// P2SH-P2WPKH and P2WSH of a CHECKMULTISIG.
#pragma once

#include <cstddef>
#include <expected>
#include <span>

#include "platform/descriptor/src/error.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/pset.h"

namespace descriptor {

// Why input `input` could not be finalised; `error` is Psbt with the reason.
struct FinalizeError {
    std::size_t input = 0;
    Error error;
};

// Finalises the inputs at `indexes` in turn, on the chain of `genesis_hash`. Each input gets its
// final witness (and for P2SH-P2WPKH its final script signature) built from the partial
// signatures of the keys its spent output and scripts name, multisignature signatures in the
// order of the keys in the script. Every signature used is checked first: its sighash type must
// be a standard one and, when the input declares one, that one, and it must verify over the
// input's signature hash. Then the fields that a finalised input no longer needs are cleared:
// signatures, scripts, key derivations, preimages and the sighash type. The first input that
// cannot be finalised stops the work with its reason, and that input is left unchanged; inputs
// finalised before it keep their final fields.
std::expected<void, FinalizeError> finalize_inputs(elements::Pset& pset,
                                                   std::span<const std::size_t> indexes,
                                                   const elements::BlockHash& genesis_hash);

}  // namespace descriptor
