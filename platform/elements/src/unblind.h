// Opening a confidential output with the receiver's blinding key: the shared nonce of its range
// proof, and the asset, value and blinders that the proof gives back, checked against the
// output's commitments.
#pragma once

#include <cstdint>
#include <expected>

#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/error.h"
#include "platform/elements/src/transaction.h"
#include "platform/secp/src/keys.h"
#include "platform/secp/src/scalar.h"

namespace elements {

// What an output commits to. An explicit output has both blinders zero.
struct TxOutSecrets {
    AssetId asset;
    secp::Scalar asset_blinder;
    std::uint64_t value = 0;
    secp::Scalar value_blinder;
    friend bool operator==(const TxOutSecrets&, const TxOutSecrets&) = default;
};

// The nonce of an output's range proof, which its sender and receiver both derive: the SHA-256
// of the ECDH secret (itself the SHA-256 of the shared point). The sender passes the receiver's
// blinding public key and its ephemeral secret key; the receiver the output's nonce commitment
// and its blinding secret key.
base::Secret<base::ByteArray<32>> range_proof_nonce(const secp::PublicKey& point,
                                                    const secp::SecretKey& key);

// The secrets of `output`, which must have a confidential asset, value and nonce and a range
// proof. The proof is rewound with the nonce of `blinding_key` and the output's script as its
// extra commitment; its message gives the asset and asset blinder. Unblind when a field is not
// confidential or not a valid point, when the proof does not open with this key, or when the
// recovered asset, value and blinders do not make the output's asset and value commitments.
std::expected<TxOutSecrets, Error> unblind(const TxOut& output,
                                           const secp::SecretKey& blinding_key);

}  // namespace elements
