/*
 * Wraps the C calls of zkp_abi.h: proofs, commitments and generators go in as raw pointers and
 * lengths, and a result other than 1 becomes an Error. Signing ends by passing its output through
 * RangeProof::parse, so a fresh proof and a received one get their exponent and range from the
 * bytes in the same way. Verification and rewinding read the stored bytes again together with the
 * commitment, generator and extra commitment, because parsing ties a proof to none of them.
 */
#include "platform/secp/src/range_proof.h"

#include "platform/secp/src/context.h"
#include "platform/secp/src/zkp_abi.h"

namespace secp {
namespace {

// The largest proof the library makes (64 private bits) and the room it gives a message.
constexpr std::size_t kMaxProofSize = 5134;
constexpr std::size_t kMessageCapacity = 4096;

// The result converts to std::expected<T, Error> for any T, so functions with different value
// types can share it.
std::unexpected<Error> fail(Error::Kind kind) {
    return std::unexpected(Error{kind});
}

}  // namespace

std::expected<RangeProof, Error> RangeProof::parse(base::ByteSpan bytes) {
    int exponent = 0;
    int mantissa = 0;
    ValueRange range;
    detail::ensure_zkp_context();
    // The empty test short-circuits, so the library is not handed an empty span, whose data
    // pointer may be null.
    if (bytes.empty() || vmzkp_rangeproof_info(bytes.data(), bytes.size(), &exponent, &mantissa,
                                               &range.min, &range.max) != 1) {
        return fail(Error::Kind::InvalidRangeProof);
    }
    return RangeProof(base::Bytes(bytes.begin(), bytes.end()), exponent, range);
}

std::expected<RangeProof, Error> sign_range_proof(
    const ValueCommitment& commitment, const Generator& generator, std::uint64_t value,
    const Scalar& value_blinder, const base::ByteArray<32>& nonce, base::ByteSpan message,
    base::ByteSpan extra_commitment, const RangeProofShape& shape) {
    // A blinder out of range gets its own error here; later refusals by the library are all
    // reported as CannotMakeRangeProof.
    if (!is_valid_scalar(value_blinder)) return fail(Error::Kind::InvalidScalar);
    detail::ensure_zkp_context();
    base::Bytes proof(kMaxProofSize);
    // Goes in as the room available, 5134 bytes, and comes back as the length written, to which
    // the buffer is then cut.
    std::size_t len = proof.size();
    if (vmzkp_rangeproof_sign(proof.data(), &len, shape.min_value, commitment.serialize().data(),
                              value_blinder.data(), nonce.data(), shape.exponent, shape.min_bits,
                              value, message.data(), message.size(), extra_commitment.data(),
                              extra_commitment.size(), generator.serialize().data()) != 1) {
        return fail(Error::Kind::CannotMakeRangeProof);
    }
    proof.resize(len);
    return RangeProof::parse(proof);
}

std::expected<ValueRange, Error> verify_range_proof(const RangeProof& proof,
                                                    const ValueCommitment& commitment,
                                                    const Generator& generator,
                                                    base::ByteSpan extra_commitment) {
    const base::Bytes& bytes = proof.serialize();
    // Filled by the verifying call itself, not copied from proof.range(), which is only the
    // header's claim.
    ValueRange range;
    detail::ensure_zkp_context();
    if (vmzkp_rangeproof_verify(&range.min, &range.max, commitment.serialize().data(), bytes.data(),
                                bytes.size(), extra_commitment.data(), extra_commitment.size(),
                                generator.serialize().data()) != 1) {
        return fail(Error::Kind::InvalidRangeProof);
    }
    return range;
}

std::expected<RewoundRangeProof, Error> rewind_range_proof(const RangeProof& proof,
                                                           const ValueCommitment& commitment,
                                                           const Generator& generator,
                                                           base::ByteSpan extra_commitment,
                                                           const base::ByteArray<32>& nonce) {
    const base::Bytes& bytes = proof.serialize();
    RewoundRangeProof out;
    // Sized before the call because the library writes through a raw pointer and cannot grow the
    // buffer.
    out.message.resize(kMessageCapacity);
    std::size_t message_len = 0;
    detail::ensure_zkp_context();
    if (vmzkp_rangeproof_rewind(
            &out.value, out.value_blinder.data(), out.message.data(), &message_len, &out.range.min,
            &out.range.max, nonce.data(), commitment.serialize().data(), bytes.data(), bytes.size(),
            extra_commitment.data(), extra_commitment.size(), generator.serialize().data()) != 1) {
        return fail(Error::Kind::InvalidRangeProof);
    }
    out.message.resize(message_len);
    return out;
}

}  // namespace secp
