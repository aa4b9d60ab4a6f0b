/*
 * Proves and checks that an output's asset generator matches one of a list of input generators.
 * Per-input objects are flattened into contiguous buffers, because the vmzkp calls take one
 * pointer for each kind of data and a count. Generation ends in SurjectionProof::parse, which
 * supplies the counts the object stores, and verification holds the domain against that count
 * first.
 */
#include "platform/secp/src/surjection_proof.h"

#include "platform/secp/src/context.h"
#include "platform/secp/src/zkp_abi.h"

namespace secp {
namespace {

// 2 bytes of input count, a bitmap of 256 inputs and 32 bytes for each of 1 + 256 scalars.
constexpr std::size_t kMaxProofSize =
    2 + kMaxSurjectionInputs / 8 + 32 * (1 + kMaxSurjectionInputs);

std::unexpected<Error> fail(Error::Kind kind) {
    return std::unexpected(Error{kind});
}

}  // namespace

std::expected<SurjectionProof, Error> SurjectionProof::parse(base::ByteSpan bytes) {
    std::size_t inputs = 0;
    std::size_t used = 0;
    detail::ensure_zkp_context();
    if (bytes.empty() ||
        vmzkp_surjectionproof_parse(bytes.data(), bytes.size(), &inputs, &used) != 1) {
        return fail(Error::Kind::InvalidSurjectionProof);
    }
    return SurjectionProof(base::Bytes(bytes.begin(), bytes.end()), inputs, used);
}

std::expected<SurjectionProof, Error> generate_surjection_proof(
    const base::ByteArray<32>& asset, const Scalar& asset_blinder,
    std::span<const SurjectionInput> domain, const base::ByteArray<32>& seed) {
    // The upper bound also keeps the proof within kMaxProofSize, which is computed from the same
    // constant.
    if (domain.empty() || domain.size() > kMaxSurjectionInputs) {
        return fail(Error::Kind::CannotProveSurjection);
    }
    if (!is_valid_scalar(asset_blinder)) return fail(Error::Kind::InvalidScalar);
    base::Bytes assets;
    base::Bytes generators;
    base::Bytes blinders;
    // Record i of each buffer must belong to input i, so all three grow together: three inputs
    // give 96 bytes of assets and 96 of blinders.
    for (const auto& input : domain) {
        if (!is_valid_scalar(input.blinder)) return fail(Error::Kind::InvalidScalar);
        base::append(assets, input.asset.span());
        base::append(generators, input.generator.serialize().span());
        base::append(blinders, input.blinder.span());
    }
    detail::ensure_zkp_context();
    // Room for the largest case, 2 + 32 + 32 * 257 = 8258 bytes; `len` returns the part used.
    base::Bytes proof(kMaxProofSize);
    std::size_t len = proof.size();
    if (vmzkp_surjectionproof_generate(proof.data(), &len, assets.data(), generators.data(),
                                       blinders.data(), domain.size(), asset.data(),
                                       asset_blinder.data(), seed.data()) != 1) {
        return fail(Error::Kind::CannotProveSurjection);
    }
    proof.resize(len);
    return SurjectionProof::parse(proof);
}

bool verify_surjection_proof(const SurjectionProof& proof, std::span<const Generator> domain,
                             const Generator& target) {
    // The library reads domain.size() generators from a bare pointer, so the count is settled
    // here, and a mismatch is a plain false.
    if (domain.empty() || domain.size() != proof.input_count()) return false;
    base::Bytes generators;
    for (const auto& generator : domain) base::append(generators, generator.serialize().span());
    const base::Bytes& bytes = proof.serialize();
    detail::ensure_zkp_context();
    return vmzkp_surjectionproof_verify(bytes.data(), bytes.size(), generators.data(),
                                        domain.size(), target.serialize().data()) == 1;
}

}  // namespace secp
