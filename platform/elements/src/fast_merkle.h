// The node hash of Elements' fast Merkle trees: a single SHA-256 compression of the two 32-byte
// children from the standard initial state, with no padding and no length. Issuance ids are
// built from it.
#pragma once

#include "platform/base/src/bytes.h"

namespace elements {

base::ByteArray<32> fast_merkle_hash(const base::ByteArray<32>& left,
                                     const base::ByteArray<32>& right);

}  // namespace elements
