// Key and IV values of the AES ciphers.
#pragma once

#include "platform/base/src/bytes.h"

namespace crypto {

// A 32-byte AES-256 key. Hold it in a base::Secret wherever it lives longer than one call.
struct Aes256Key : base::ByteArray<32> {
    using ByteArray::ByteArray;
};

// The 16-byte IV of CBC mode.
struct AesIv : base::ByteArray<16> {
    using ByteArray::ByteArray;
};

// The 12-byte nonce of GCM-SIV.
struct GcmSivNonce : base::ByteArray<12> {
    using ByteArray::ByteArray;
};

}  // namespace crypto
