// Asset generators and Pedersen value commitments of confidential transactions.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "platform/base/bytes.h"

namespace secp {

struct Generator : base::ByteArray<33> {
    using ByteArray::ByteArray;
};
struct ValueCommitment : base::ByteArray<33> {
    using ByteArray::ByteArray;
};
struct Scalar32 : base::ByteArray<32> {
    using ByteArray::ByteArray;
};

struct Error {
    std::string message;
    std::string what() const { return message; }
};

// The generator of `asset` (its 32 raw bytes) blinded by `blinder`; zero gives the unblinded one.
std::expected<Generator, Error> blinded_generator(const base::ByteArray<32>& asset,
                                                  const Scalar32& blinder);

// The commitment to `value` with `blinder` over `generator`.
std::expected<ValueCommitment, Error> value_commitment(std::uint64_t value, const Scalar32& blinder,
                                                       const Generator& generator);

}  // namespace secp
