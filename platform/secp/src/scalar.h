// 32-byte big-endian scalars below the group order: key tweaks and the blinding factors of
// confidential transactions, where zero is a valid value.
#pragma once

#include <expected>

#include "platform/base/src/bytes.h"
#include "platform/secp/src/error.h"

namespace secp {

struct Scalar : base::ByteArray<32> {
    using ByteArray::ByteArray;
};

// True when `value` is below the group order; zero counts as valid.
bool is_valid_scalar(const base::ByteArray<32>& value);

// The scalar in `bytes`: exactly 32 bytes below the group order (zero allowed), else
// InvalidScalar.
std::expected<Scalar, Error> parse_scalar(base::ByteSpan bytes);

// `value` modulo the group order, for hashes taken as scalars. Any 256-bit value is below twice
// the order, so at most one subtraction is needed.
Scalar reduce_scalar(const base::ByteArray<32>& value);

}  // namespace secp
