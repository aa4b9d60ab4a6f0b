// Pedersen value commitments of confidential transactions and the balance of their blinders.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "platform/base/src/bytes.h"
#include "platform/secp/src/error.h"
#include "platform/secp/src/generator.h"
#include "platform/secp/src/scalar.h"

namespace secp {

// A commitment in its 33-byte serialised form (first byte 0x08 or 0x09), checked when made.
class ValueCommitment {
public:
    // 33 bytes that encode a commitment, else InvalidCommitment.
    static std::expected<ValueCommitment, Error> parse(base::ByteSpan bytes);

    const base::ByteArray<33>& serialize() const { return bytes_; }

    friend bool operator==(const ValueCommitment&, const ValueCommitment&) = default;

private:
    friend std::expected<ValueCommitment, Error> value_commitment(std::uint64_t, const Scalar&,
                                                                  const Generator&);
    explicit ValueCommitment(const base::ByteArray<33>& bytes) : bytes_(bytes) {}
    base::ByteArray<33> bytes_;
};

// The commitment value·generator + blinder·G. InvalidScalar for a blinder out of range;
// InvalidCommitment when value and blinder are both zero (the point at infinity).
std::expected<ValueCommitment, Error> value_commitment(std::uint64_t value, const Scalar& blinder,
                                                       const Generator& generator);

// What one commitment of a transaction was made with: an unblinded one has both blinders zero.
struct CommitmentSecrets {
    std::uint64_t value = 0;
    Scalar asset_blinder;
    Scalar value_blinder;
    friend bool operator==(const CommitmentSecrets&, const CommitmentSecrets&) = default;
};

// The value blinder of the last output, of `value` and `asset_blinder`, that makes the inputs'
// commitments sum to the outputs': sum of value × asset blinder + value blinder over `inputs`
// equals the same sum over `outputs` and the last output, modulo the group order.
// InvalidScalar when a blinder is out of range.
std::expected<Scalar, Error> last_value_blinder(std::uint64_t value, const Scalar& asset_blinder,
                                                std::span<const CommitmentSecrets> inputs,
                                                std::span<const CommitmentSecrets> outputs);

// True when the commitments of `inputs` sum to those of `outputs`.
bool commitments_balance(std::span<const ValueCommitment> inputs,
                         std::span<const ValueCommitment> outputs);

}  // namespace secp
