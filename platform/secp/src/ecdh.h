// Elliptic-curve Diffie-Hellman with libsecp256k1's default hash.
#pragma once

#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/secp/src/keys.h"

namespace secp {

using SharedSecret = base::Secret<base::ByteArray<32>>;

// SHA-256 over the compressed encoding of k·P (0x02 or 0x03 by the parity of y, then x).
SharedSecret ecdh(const PublicKey& point, const SecretKey& scalar);

}  // namespace secp
