// Surjection proofs: an output's blinded asset is one of the inputs' assets, without saying
// which.
#pragma once

#include <cstddef>
#include <expected>
#include <span>

#include "platform/base/src/bytes.h"
#include "platform/secp/src/error.h"
#include "platform/secp/src/generator.h"
#include "platform/secp/src/scalar.h"

namespace secp {

// A surjection proof in its serialised form, checked for well-formedness when parsed.
class SurjectionProof {
public:
    // Bytes that encode a surjection proof, else InvalidSurjectionProof.
    static std::expected<SurjectionProof, Error> parse(base::ByteSpan bytes);

    const base::Bytes& serialize() const { return bytes_; }
    // The number of inputs the proof is over; verification needs exactly that many generators.
    std::size_t input_count() const { return input_count_; }
    // The number of those inputs that take part in its ring.
    std::size_t used_input_count() const { return used_input_count_; }

    friend bool operator==(const SurjectionProof& a, const SurjectionProof& b) {
        return a.bytes_ == b.bytes_;
    }

private:
    SurjectionProof(base::Bytes bytes, std::size_t inputs, std::size_t used)
        : bytes_(std::move(bytes)), input_count_(inputs), used_input_count_(used) {}
    base::Bytes bytes_;
    std::size_t input_count_ = 0;
    std::size_t used_input_count_ = 0;
};

// One input that an output's asset may come from: its asset, its generator and the blinder
// the generator was made with.
struct SurjectionInput {
    base::ByteArray<32> asset;
    Generator generator;
    Scalar blinder;
};

// The most inputs a surjection proof can be over.
inline constexpr std::size_t kMaxSurjectionInputs = 256;

// A proof that asset_generator(`asset`, `asset_blinder`) is one of the generators of `domain`;
// `seed` (fresh random bytes) picks the decoy inputs. CannotProveSurjection when `asset` is not
// in the domain, when an input generator equals the output's, or for an empty domain or one of
// more than kMaxSurjectionInputs; InvalidScalar for a blinder out of range.
std::expected<SurjectionProof, Error> generate_surjection_proof(
    const base::ByteArray<32>& asset, const Scalar& asset_blinder,
    std::span<const SurjectionInput> domain, const base::ByteArray<32>& seed);

// True when `proof` shows that `target` is one of `domain`, in that order.
bool verify_surjection_proof(const SurjectionProof& proof, std::span<const Generator> domain,
                             const Generator& target);

}  // namespace secp
