// BIP-340 Schnorr signatures.
#pragma once

#include <expected>

#include "platform/base/src/bytes.h"
#include "platform/secp/src/error.h"
#include "platform/secp/src/keys.h"

namespace secp {

// Any 64 bytes; whether they are a signature shows when they are verified.
struct SchnorrSignature : base::ByteArray<64> {
    using ByteArray::ByteArray;
};

// Signs `message` (of any length; 32 bytes for transaction digests) under `keypair` with the
// 32 bytes of auxiliary randomness `aux_rand`, which the caller draws fresh for each signature.
SchnorrSignature sign_schnorr(const Keypair& keypair, base::ByteSpan message,
                              const base::ByteArray<32>& aux_rand);

// Checks `signature` over `message` with `key`; IncorrectSignature when it does not hold.
std::expected<void, Error> verify_schnorr(const SchnorrSignature& signature, base::ByteSpan message,
                                          const XOnlyPublicKey& key);

}  // namespace secp
