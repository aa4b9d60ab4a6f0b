// Range proofs of confidential values: signing, verification and rewinding, by which the
// holder of the nonce recovers the value, its blinder and the message embedded in the proof.
#pragma once

#include <cstdint>
#include <expected>

#include "platform/base/src/bytes.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/error.h"
#include "platform/secp/src/generator.h"
#include "platform/secp/src/scalar.h"

namespace secp {

// The values a verifier learns from a proof: the committed value lies in [min, max].
struct ValueRange {
    std::uint64_t min = 0;
    std::uint64_t max = 0;
    friend bool operator==(const ValueRange&, const ValueRange&) = default;
};

// A range proof in its serialised form, with a well-formed header (checked when parsed).
class RangeProof {
public:
    // Bytes that begin as a range proof does, else InvalidRangeProof. Whether the proof holds
    // shows only when it is verified against its commitment.
    static std::expected<RangeProof, Error> parse(base::ByteSpan bytes);

    const base::Bytes& serialize() const { return bytes_; }
    // The exponent the proof was made with; -1 for a proof of an exact value.
    int exponent() const { return exponent_; }
    // The range that the proof's header claims.
    ValueRange range() const { return range_; }

    friend bool operator==(const RangeProof& a, const RangeProof& b) {
        return a.bytes_ == b.bytes_;
    }

private:
    RangeProof(base::Bytes bytes, int exponent, ValueRange range)
        : bytes_(std::move(bytes)), exponent_(exponent), range_(range) {}
    base::Bytes bytes_;
    int exponent_ = 0;
    ValueRange range_;
};

// How much of the value a proof shows: a public minimum, a base-10 exponent from -1 (the exact
// value is shown) to 18 (digits below 10^exp are public), and the number of bits kept private
// (0 to 64; 0 picks the fewest that cover the value).
struct RangeProofShape {
    std::uint64_t min_value = 0;
    int exponent = 0;
    int min_bits = 0;
};

// The shape of the value proof of a confidential transaction output.
inline constexpr RangeProofShape kOutputRangeProofShape{
    .min_value = 1, .exponent = 0, .min_bits = 52};

// What the holder of the nonce recovers from a proof.
struct RewoundRangeProof {
    std::uint64_t value = 0;
    Scalar value_blinder;
    // The embedded message, zero-padded to the length the proof had room for.
    base::Bytes message;
    ValueRange range;
};

// A proof that `commitment` (made over `generator` with `value` and `value_blinder`) hides a
// value of the given shape. `nonce` seeds the proof and lets its holder rewind it; `message` is
// embedded for that holder (at most 128 bytes per two private bits beyond the first two);
// `extra_commitment` is covered by the proof. CannotMakeRangeProof when the values do not fit
// the shape or the message does not fit the proof.
std::expected<RangeProof, Error> sign_range_proof(
    const ValueCommitment& commitment, const Generator& generator, std::uint64_t value,
    const Scalar& value_blinder, const base::ByteArray<32>& nonce, base::ByteSpan message,
    base::ByteSpan extra_commitment, const RangeProofShape& shape);

// The range that `proof` proves for `commitment` over `generator` with `extra_commitment`;
// InvalidRangeProof when the proof does not hold.
std::expected<ValueRange, Error> verify_range_proof(const RangeProof& proof,
                                                    const ValueCommitment& commitment,
                                                    const Generator& generator,
                                                    base::ByteSpan extra_commitment);

// Verifies `proof` as verify_range_proof does and opens it with `nonce`; InvalidRangeProof when
// the proof does not hold or the nonce is not the one it was made with.
std::expected<RewoundRangeProof, Error> rewind_range_proof(const RangeProof& proof,
                                                           const ValueCommitment& commitment,
                                                           const Generator& generator,
                                                           base::ByteSpan extra_commitment,
                                                           const base::ByteArray<32>& nonce);

}  // namespace secp
