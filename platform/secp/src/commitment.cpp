/*
 * Makes Pedersen commitments, finds the blinder that closes a transaction and checks that two
 * sides sum to the same point. The group arithmetic is done by the binding crate, which takes flat
 * arrays, so spans are packed into contiguous buffers first. Each function calls
 * ensure_zkp_context before its first call into the crate, and scalars are range-checked here
 * before they are handed over.
 */
#include "platform/secp/src/commitment.h"

#include <vector>

#include "platform/secp/src/context.h"
#include "platform/secp/src/zkp_abi.h"

namespace secp {
namespace {

std::unexpected<Error> fail(Error::Kind kind) {
    return std::unexpected(Error{kind});
}

// The serialised commitments back to back, as the crate takes them.
base::Bytes concatenate(std::span<const ValueCommitment> commitments) {
    base::Bytes out;
    // Each commitment takes 33 bytes without a separator, so the second starts at offset 33 and
    // three fill 99 bytes.
    out.reserve(commitments.size() * 33);
    for (const auto& commitment : commitments) base::append(out, commitment.serialize().span());
    return out;
}

}  // namespace

std::expected<ValueCommitment, Error> ValueCommitment::parse(base::ByteSpan bytes) {
    auto held = base::ByteArray<33>::from_span(bytes);
    detail::ensure_zkp_context();
    // A span that does not fill exactly 33 bytes leaves held empty, and the test order keeps it
    // from being dereferenced then.
    if (!held || vmzkp_commitment_valid(held->data()) != 1) {
        return fail(Error::Kind::InvalidCommitment);
    }
    return ValueCommitment(*held);
}

std::expected<ValueCommitment, Error> value_commitment(std::uint64_t value, const Scalar& blinder,
                                                       const Generator& generator) {
    // A zero blinder passes this check; it is the pair of zero value and zero blinder that fails
    // below, as the point at infinity has no encoding.
    if (!is_valid_scalar(blinder)) return fail(Error::Kind::InvalidScalar);
    detail::ensure_zkp_context();
    base::ByteArray<33> out;
    if (vmzkp_value_commit(value, blinder.data(), generator.serialize().data(), out.data()) != 1) {
        return fail(Error::Kind::InvalidCommitment);
    }
    return ValueCommitment(out);
}

std::expected<Scalar, Error> last_value_blinder(std::uint64_t value, const Scalar& asset_blinder,
                                                std::span<const CommitmentSecrets> inputs,
                                                std::span<const CommitmentSecrets> outputs) {
    std::vector<std::uint64_t> values;
    base::Bytes asset_blinders;
    base::Bytes value_blinders;
    auto add = [&](const CommitmentSecrets& secrets) {
        values.push_back(secrets.value);
        base::append(asset_blinders, secrets.asset_blinder.span());
        base::append(value_blinders, secrets.value_blinder.span());
        return is_valid_scalar(secrets.asset_blinder) && is_valid_scalar(secrets.value_blinder);
    };
    bool valid = is_valid_scalar(asset_blinder);
    for (const auto& secrets : inputs) valid = add(secrets) && valid;
    for (const auto& secrets : outputs) valid = add(secrets) && valid;
    if (!valid) return fail(Error::Kind::InvalidScalar);
    // The last output goes in after the others with no value blinder, as that is the unknown. Two
    // inputs and one earlier output give four values and four asset blinders but three value
    // blinders.
    values.push_back(value);
    base::append(asset_blinders, asset_blinder.span());

    detail::ensure_zkp_context();
    Scalar out;
    // The count of inputs marks where the positive terms end. With small numbers, an input (value
    // 10, asset blinder 2, value blinder 5) gives 25, an output (4, 3, 1) gives 13, and a last
    // output of value 6 with asset blinder 1 needs 25 - 13 - 6 = 6.
    if (vmzkp_blind_sum(values.data(), asset_blinders.data(), value_blinders.data(), values.size(),
                        inputs.size(), out.data()) != 1) {
        return fail(Error::Kind::InvalidScalar);
    }
    return out;
}

bool commitments_balance(std::span<const ValueCommitment> inputs,
                         std::span<const ValueCommitment> outputs) {
    base::Bytes positive = concatenate(inputs);
    base::Bytes negative = concatenate(outputs);
    detail::ensure_zkp_context();
    // The counts are in commitments, not bytes: two inputs are 66 bytes in the buffer but are
    // passed as 2.
    return vmzkp_commitments_balance(positive.data(), inputs.size(), negative.data(),
                                     outputs.size()) == 1;
}

}  // namespace secp
