// HKDF with HMAC-SHA256 (RFC 5869): extract a pseudorandom key from input keying material, then
// expand it into as many bytes as asked.
#pragma once

#include <cstddef>

#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/crypto/src/hash.h"

namespace crypto {

// The pseudorandom key: HMAC-SHA256 keyed with `salt` over `ikm`. An empty salt stands for 32
// zero bytes, which HMAC treats the same way.
base::Secret<Hash32> hkdf_sha256_extract(base::ByteSpan salt, base::ByteSpan ikm);

// `length` bytes (at most 255 * 32; more is a bug and aborts) expanded from `prk` with `info`.
base::Secret<base::Bytes> hkdf_sha256_expand(const Hash32& prk, base::ByteSpan info,
                                             std::size_t length);

// Extract, then expand.
base::Secret<base::Bytes> hkdf_sha256(base::ByteSpan salt, base::ByteSpan ikm, base::ByteSpan info,
                                      std::size_t length);

}  // namespace crypto
