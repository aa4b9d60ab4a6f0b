// PBKDF2 with HMAC-SHA512 (RFC 8018), the BIP-39 seed function.
#pragma once

#include <cstdint>

#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"

namespace crypto {

// Derives `length` bytes from `password` and `salt` with `iterations` rounds (at least 1; a
// constant of the caller, so 0 is a bug and aborts).
base::Secret<base::Bytes> pbkdf2_hmac_sha512(base::ByteSpan password, base::ByteSpan salt,
                                             std::uint32_t iterations, std::size_t length);

}  // namespace crypto
