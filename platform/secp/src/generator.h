// Asset generators of confidential transactions: the point that stands for an asset in value
// commitments, blinded or not.
#pragma once

#include <expected>

#include "platform/base/src/bytes.h"
#include "platform/secp/src/error.h"
#include "platform/secp/src/scalar.h"

namespace secp {

// A generator in its 33-byte serialised form (first byte 0x0a or 0x0b), checked when made.
class Generator {
public:
    // 33 bytes that encode a generator, else InvalidGenerator.
    static std::expected<Generator, Error> parse(base::ByteSpan bytes);

    const base::ByteArray<33>& serialize() const { return bytes_; }

    friend auto operator<=>(const Generator&, const Generator&) = default;
    friend bool operator==(const Generator&, const Generator&) = default;

private:
    friend std::expected<Generator, Error> asset_generator(const base::ByteArray<32>&,
                                                           const Scalar&);
    explicit Generator(const base::ByteArray<33>& bytes) : bytes_(bytes) {}
    base::ByteArray<33> bytes_;
};

// The generator of `asset` (its 32 raw bytes) blinded by `blinder`; a zero blinder gives the
// unblinded generator. InvalidScalar when the blinder is not below the group order.
std::expected<Generator, Error> asset_generator(const base::ByteArray<32>& asset,
                                                const Scalar& blinder);

// The unblinded generator of `asset`, which an explicit asset stands for.
Generator unblinded_generator(const base::ByteArray<32>& asset);

}  // namespace secp
