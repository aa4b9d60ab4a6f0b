// Recoverable ECDSA signatures in their 65-byte form: a header byte, 31 plus the recovery id
// (31 to 34, the header of a signature by a compressed key), then r ‖ s.
#pragma once

#include <expected>

#include "platform/base/src/bytes.h"
#include "platform/secp/src/error.h"
#include "platform/secp/src/keys.h"

namespace secp {

class RecoverableSignature {
public:
    // 65 bytes as above, else InvalidRecoveryId (header byte) or InvalidSignature (r or s).
    static std::expected<RecoverableSignature, Error> parse(base::ByteSpan bytes);

    const base::ByteArray<65>& serialize() const { return bytes_; }
    int recovery_id() const { return bytes_[0] - kHeaderBase; }

    friend bool operator==(const RecoverableSignature&, const RecoverableSignature&) = default;

private:
    static constexpr int kHeaderBase = 31;
    friend RecoverableSignature sign_recoverable(const SecretKey&, const base::ByteArray<32>&);
    explicit RecoverableSignature(const base::ByteArray<65>& bytes) : bytes_(bytes) {}
    base::ByteArray<65> bytes_;
};

// Signs the 32-byte `digest` with RFC 6979 nonces (no grinding); the result is lower-S.
RecoverableSignature sign_recoverable(const SecretKey& key, const base::ByteArray<32>& digest);

// The public key that made `signature` over `digest`, else InvalidSignature.
std::expected<PublicKey, Error> recover(const RecoverableSignature& signature,
                                        const base::ByteArray<32>& digest);

}  // namespace secp
