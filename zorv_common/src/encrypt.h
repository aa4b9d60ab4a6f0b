// The encryption of stored values and key names: AES-256-GCM-SIV with the 12-byte nonce in front
// of the ciphertext and the 16-byte tag after it, and no associated data.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "platform/base/src/bytes.h"
#include "platform/crypto/src/aes_gcm_siv.h"
#include "platform/crypto/src/aes_key.h"

namespace zorv_common::encrypt {

// Failures of decrypting stored data.
struct EncryptError {
    // Shorter than a nonce.
    struct MissingNonce {
        friend bool operator==(const MissingNonce&, const MissingNonce&) = default;
    };
    // The data did not authenticate (wrong key, altered or cut data); holds the cipher's text.
    struct Aead {
        std::string text;
        friend bool operator==(const Aead&, const Aead&) = default;
    };
    std::variant<MissingNonce, Aead> kind;

    // "Encrypted data too short - missing nonce" or "Aead error: <cipher text>".
    std::string what() const;
    friend bool operator==(const EncryptError&, const EncryptError&) = default;
};

// A value of n bytes is stored as nonce (12) || ciphertext (n) || tag (16).
inline constexpr std::size_t kSealedOverhead =
    crypto::Aes256GcmSiv::kNonceSize + crypto::Aes256GcmSiv::kTagSize;

crypto::Aes256GcmSiv cipher_from_key_bytes(const crypto::Aes256Key& key);

// nonce || ciphertext || tag of `plaintext` under `nonce`.
std::expected<base::Bytes, EncryptError> encrypt_with_nonce(const crypto::Aes256GcmSiv& cipher,
                                                            base::ByteSpan plaintext,
                                                            const crypto::GcmSivNonce& nonce);

// As encrypt_with_nonce, with a fresh random nonce. A failing random source aborts the process.
std::expected<base::Bytes, EncryptError> encrypt_with_random_nonce(
    const crypto::Aes256GcmSiv& cipher, base::ByteSpan plaintext);

// As encrypt_with_nonce, with a nonce taken from a tagged hash of the plaintext: equal plaintexts
// give equal results, which lets an encrypted key name be computed again to find its value.
std::expected<base::Bytes, EncryptError> encrypt_with_deterministic_nonce(
    const crypto::Aes256GcmSiv& cipher, base::ByteSpan plaintext);

// The plaintext of nonce || ciphertext || tag. MissingNonce below 12 bytes; Aead for anything
// that does not authenticate, including data of 12 to 27 bytes.
std::expected<base::Bytes, EncryptError> decrypt_with_nonce_prefix(
    const crypto::Aes256GcmSiv& cipher, base::ByteSpan data);

}  // namespace zorv_common::encrypt
