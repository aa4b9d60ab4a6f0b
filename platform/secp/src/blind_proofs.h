// The proofs with which a partly blinded transaction shows the explicit value and asset behind
// a commitment: a range proof of the exact value and a surjection proof over the one asset.
#pragma once

#include <cstdint>
#include <expected>

#include "platform/base/src/bytes.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/error.h"
#include "platform/secp/src/generator.h"
#include "platform/secp/src/range_proof.h"
#include "platform/secp/src/scalar.h"
#include "platform/secp/src/surjection_proof.h"

namespace secp {

// A proof that `commitment` (made over `generator` with `value` and `value_blinder`) hides
// exactly `value`: a range proof with exponent -1, no message and no extra commitment. `nonce`
// is fresh randomness (a valid secret key).
std::expected<RangeProof, Error> prove_blind_value(const ValueCommitment& commitment,
                                                   const Generator& generator, std::uint64_t value,
                                                   const Scalar& value_blinder,
                                                   const base::ByteArray<32>& nonce);

// True when `proof` proves that `commitment` over `generator` hides exactly `value`.
bool verify_blind_value(const RangeProof& proof, std::uint64_t value,
                        const ValueCommitment& commitment, const Generator& generator);

// A proof that asset_generator(`asset`, `asset_blinder`) blinds `asset`: a surjection proof
// over the unblinded generator of `asset` alone. `seed` is fresh randomness.
std::expected<SurjectionProof, Error> prove_blind_asset(const base::ByteArray<32>& asset,
                                                        const Scalar& asset_blinder,
                                                        const base::ByteArray<32>& seed);

// True when `proof` proves that `asset_generator` blinds `asset`.
bool verify_blind_asset(const SurjectionProof& proof, const base::ByteArray<32>& asset,
                        const Generator& asset_generator);

}  // namespace secp
