// AES-256-GCM-SIV (RFC 8452): nonce-misuse-resistant authenticated encryption.
#pragma once

#include <cstddef>
#include <expected>

#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/crypto/src/aes_key.h"
#include "platform/crypto/src/error.h"

namespace crypto {

// A cipher bound to one key. Each call sets the key up afresh, so one object may be used from
// several threads at once.
class Aes256GcmSiv {
public:
    static constexpr std::size_t kNonceSize = GcmSivNonce::kSize;
    static constexpr std::size_t kTagSize = 16;

    explicit Aes256GcmSiv(const Aes256Key& key);

    // The ciphertext (as long as the plaintext) followed by the 16-byte tag.
    base::Bytes encrypt(const GcmSivNonce& nonce, base::ByteSpan plaintext,
                        base::ByteSpan associated_data = {}) const;

    // Takes the ciphertext followed by its tag. Every failure (data shorter than the tag, a tag
    // that does not verify) is the one Aead error; no plaintext is released unless it verified.
    std::expected<base::Bytes, Error> decrypt(const GcmSivNonce& nonce, base::ByteSpan sealed,
                                              base::ByteSpan associated_data = {}) const;

private:
    base::Secret<Aes256Key> key_;
};

}  // namespace crypto
