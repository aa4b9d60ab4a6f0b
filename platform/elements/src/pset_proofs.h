// The checks of the blinding data that a PSET carries: the blind proofs, which tie the explicit
// values and assets beside its commitments to them, and the proofs and the balance that a
// blinded transaction needs.
#pragma once

#include <expected>

#include "platform/elements/src/error.h"
#include "platform/elements/src/pset.h"

namespace elements {

// Checks each blind proof that has what it proves beside it: an input's value and asset proofs
// against the commitments of the output it spends, the blind proofs of its issuance amount and
// tokens against their commitments, an output's blind value and asset proofs against its
// commitments. A proof without its explicit value or its commitment proves nothing and is left
// alone. InvalidPset naming the input or output whose proof does not hold. parse_pset runs it,
// so that explicit values that a peer sends are never taken on trust.
std::expected<void, Error> verify_blind_proofs(const Pset& pset);

// Checks that the confidential outputs of `pset` are sound: each value commitment's range proof
// holds for it, its asset and its script; each asset commitment's surjection proof shows it to
// be one of the assets that the inputs spend or issue (for each input in order: the spent
// asset, then the issued asset and the token when it issues them); and the commitments of what the
// inputs spend and issue sum to those of the outputs (explicit values counting with zero
// blinders). InvalidBlinding naming the output at fault, or the input whose spent output is
// missing or malformed, or without index when the sums differ.
std::expected<void, Error> verify_blinding(const Pset& pset);

}  // namespace elements
