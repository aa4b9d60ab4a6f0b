// ECDSA signing with the plain RFC 6979 nonce, for peers that expect exactly that signature of
// a key and digest (no grinding for a low R, no extra nonce data).
#pragma once

#include "platform/base/src/bytes.h"
#include "platform/secp/src/ecdsa.h"
#include "platform/secp/src/keys.h"

namespace secp {

// Deterministic and lower-S like `sign_ecdsa`, but r may be high (a 71- or 72-byte DER form).
EcdsaSignature sign_ecdsa_rfc6979(const SecretKey& key, const base::ByteArray<32>& digest);

}  // namespace secp
