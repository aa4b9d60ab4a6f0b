// One-shot hashes: SHA-256, double SHA-256, SHA-512, RIPEMD-160 and HASH160.
#pragma once

#include <initializer_list>

#include "platform/base/src/bytes.h"

namespace crypto {

// Digests of each size; values that mean something more (a txid, a tag hash) derive their own type.
struct Hash20 : base::ByteArray<20> {
    using ByteArray::ByteArray;
};
struct Hash32 : base::ByteArray<32> {
    using ByteArray::ByteArray;
};
struct Hash64 : base::ByteArray<64> {
    using ByteArray::ByteArray;
};

// Byte strings hashed one after the other as if concatenated, so callers need not build a buffer.
using ByteParts = std::initializer_list<base::ByteSpan>;

Hash32 sha256(base::ByteSpan data);
Hash32 sha256(ByteParts parts);

// SHA-256 of the SHA-256: Bitcoin's txids, block hashes and base58check checksums.
Hash32 sha256d(base::ByteSpan data);
Hash32 sha256d(ByteParts parts);

Hash64 sha512(base::ByteSpan data);

Hash20 ripemd160(base::ByteSpan data);

// RIPEMD-160 of the SHA-256: key and script hashes, BIP-32 fingerprints.
Hash20 hash160(base::ByteSpan data);

}  // namespace crypto
