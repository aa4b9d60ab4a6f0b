/*
 * Proves and checks that a commitment hides a publicly stated value, and that a blinded generator
 * stands for a stated asset, by calling the general range and surjection proofs with their inputs
 * narrowed to one case. Each prove function has a matching verify function, and the pair must
 * agree on the fixed parts: no message, no extra commitment and a domain of one unblinded
 * generator.
 */
#include "platform/secp/src/blind_proofs.h"

namespace secp {
namespace {

constexpr RangeProofShape exact_value(std::uint64_t value) {
    return {.min_value = value, .exponent = -1, .min_bits = 0};
}

}  // namespace

std::expected<RangeProof, Error> prove_blind_value(const ValueCommitment& commitment,
                                                   const Generator& generator, std::uint64_t value,
                                                   const Scalar& value_blinder,
                                                   const base::ByteArray<32>& nonce) {
    return sign_range_proof(commitment, generator, value, value_blinder, nonce, {}, {},
                            exact_value(value));
}

bool verify_blind_value(const RangeProof& proof, std::uint64_t value,
                        const ValueCommitment& commitment, const Generator& generator) {
    auto range = verify_range_proof(proof, commitment, generator, {});
    // A proof that fails to verify gives no range and so false. Both ends must match: a valid
    // proof of 5 to 8 is refused for value 5, because its maximum is 8.
    return range && range->min == value && range->max == value;
}

std::expected<SurjectionProof, Error> prove_blind_asset(const base::ByteArray<32>& asset,
                                                        const Scalar& asset_blinder,
                                                        const base::ByteArray<32>& seed) {
    // The zero blinder matches the unblinded generator beside it; verify_blind_asset rebuilds this
    // same domain from the asset alone.
    const SurjectionInput domain[] = {{asset, unblinded_generator(asset), Scalar{}}};
    return generate_surjection_proof(asset, asset_blinder, domain, seed);
}

bool verify_blind_asset(const SurjectionProof& proof, const base::ByteArray<32>& asset,
                        const Generator& asset_generator) {
    const Generator domain[] = {unblinded_generator(asset)};
    return verify_surjection_proof(proof, domain, asset_generator);
}

}  // namespace secp
