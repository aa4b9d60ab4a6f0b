// Elliptic-curve Diffie-Hellman with libsecp256k1's default hash.
#pragma once

#include "platform/base/bytes.h"
#include "platform/base/secret.h"
#include "platform/secp/keys.h"

namespace secp {

using SharedSecret = base::Secret<base::ByteArray<32>>;

// SHA-256 over the compressed encoding of k·P (0x02 or 0x03 by the parity of y, then x).
SharedSecret ecdh(const PublicKey& point, const SecretKey& scalar);

}  // namespace secp
