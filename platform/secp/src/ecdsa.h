// ECDSA over secp256k1: signatures in strict DER and compact form, deterministic signing with
// low R, and verification that accepts lower-S signatures only.
#pragma once

#include <expected>

#include "platform/base/src/bytes.h"
#include "platform/secp/src/error.h"
#include "platform/secp/src/keys.h"

namespace secp {

// An ECDSA signature, kept as 64 bytes: r then s, each 32 bytes big-endian.
class EcdsaSignature {
public:
    // A strict DER encoding, else InvalidSignature. Values of r or s out of range still parse
    // (as BIP-66 allows), but such a signature never verifies.
    static std::expected<EcdsaSignature, Error> parse_der(base::ByteSpan bytes);
    // 64 bytes r ‖ s with both below the group order, else InvalidSignature.
    static std::expected<EcdsaSignature, Error> parse_compact(base::ByteSpan bytes);

    // The strict DER encoding (at most 72 bytes; 70 for a low-R, low-S signature).
    base::Bytes serialize_der() const;
    const base::ByteArray<64>& serialize_compact() const { return compact_; }

    friend bool operator==(const EcdsaSignature&, const EcdsaSignature&) = default;

private:
    friend EcdsaSignature sign_ecdsa(const SecretKey&, const base::ByteArray<32>&);
    explicit EcdsaSignature(const base::ByteArray<64>& compact) : compact_(compact) {}
    base::ByteArray<64> compact_;
};

// Signs the 32-byte `digest` with RFC 6979 nonces, grinding for a low R: while r's top bit is
// set, signs again with extra nonce data holding a little-endian counter (from 1) in its first
// four bytes. Same key and digest give the same signature; it is always lower-S.
EcdsaSignature sign_ecdsa(const SecretKey& key, const base::ByteArray<32>& digest);

// Checks `signature` over `digest` with `key`. A signature not in lower-S form fails like any
// other invalid one (IncorrectSignature); it is not normalised first.
std::expected<void, Error> verify_ecdsa(const EcdsaSignature& signature,
                                        const base::ByteArray<32>& digest, const PublicKey& key);

}  // namespace secp
