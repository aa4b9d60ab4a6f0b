// HMAC (RFC 2104) over SHA-256 and SHA-512.
#pragma once

#include "platform/base/src/bytes.h"
#include "platform/crypto/src/hash.h"

namespace crypto {

// Any key length, including an empty key. A MAC to be checked is compared with
// `constant_time_equal`, never with ==.
Hash32 hmac_sha256(base::ByteSpan key, base::ByteSpan message);
Hash64 hmac_sha512(base::ByteSpan key, base::ByteSpan message);

}  // namespace crypto
