/*
 * Seals byte strings into one self-contained layout and opens them again, so that a reader needs
 * only the cipher's key. The two ways of choosing a nonce, random or derived from the plaintext,
 * both end in encrypt_with_nonce, which alone writes the layout. Decryption splits the data at the
 * same fixed nonce size, so the two sides must change together.
 */
#include "zorv_common/src/encrypt.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/crypto/src/random.h"
#include "platform/crypto/src/tagged_hash.h"

namespace zorv_common::encrypt {

namespace {

// Names already written depend on this tag: it must never change.
constexpr std::string_view kKeyNameNonceTag = "velmarin/purse/store-key-name-nonce";

}  // namespace

std::string EncryptError::what() const {
    if (const auto* aead = std::get_if<Aead>(&kind))
        return fmt::format("Aead error: {}", aead->text);
    return "Encrypted data too short - missing nonce";
}

crypto::Aes256GcmSiv cipher_from_key_bytes(const crypto::Aes256Key& key) {
    return crypto::Aes256GcmSiv(key);
}

// Starts the output with the nonce and appends the cipher's result: 5 bytes of plaintext give 12 +
// 5 + 16 = 33 bytes.
std::expected<base::Bytes, EncryptError> encrypt_with_nonce(const crypto::Aes256GcmSiv& cipher,
                                                            base::ByteSpan plaintext,
                                                            const crypto::GcmSivNonce& nonce) {
    base::Bytes out(nonce.begin(), nonce.end());
    base::append(out, cipher.encrypt(nonce, plaintext));
    return out;
}

std::expected<base::Bytes, EncryptError> encrypt_with_random_nonce(
    const crypto::Aes256GcmSiv& cipher, base::ByteSpan plaintext) {
    return encrypt_with_nonce(cipher, plaintext, crypto::random_value<crypto::GcmSivNonce>());
}

std::expected<base::Bytes, EncryptError> encrypt_with_deterministic_nonce(
    const crypto::Aes256GcmSiv& cipher, base::ByteSpan plaintext) {
    // Built once, on the first call, and reused after that.
    static const crypto::TaggedHash kNonceHash(kKeyNameNonceTag);
    const crypto::Hash32 digest = kNonceHash.hash(plaintext);
    crypto::GcmSivNonce nonce;
    // The nonce is the first 12 of the digest's 32 bytes. Taking other bytes would change each
    // derived name, and entries stored under the old names would no longer be found.
    std::copy_n(digest.begin(), nonce.size(), nonce.begin());
    return encrypt_with_nonce(cipher, plaintext, nonce);
}

std::expected<base::Bytes, EncryptError> decrypt_with_nonce_prefix(
    const crypto::Aes256GcmSiv& cipher, base::ByteSpan data) {
    // Exactly 12 bytes pass this check; the empty remainder is then refused by the cipher as an
    // Aead error.
    if (data.size() < crypto::GcmSivNonce::kSize) {
        return std::unexpected(EncryptError{EncryptError::MissingNonce{}});
    }
    // The dereference relies on the size check above, which lets the span be exactly kSize bytes
    // long.
    const auto nonce = *crypto::GcmSivNonce::from_span<crypto::GcmSivNonce>(
        data.first(crypto::GcmSivNonce::kSize));
    auto plaintext = cipher.decrypt(nonce, data.subspan(crypto::GcmSivNonce::kSize));
    if (!plaintext)
        return std::unexpected(EncryptError{EncryptError::Aead{plaintext.error().what()}});
    return std::move(*plaintext);
}

}  // namespace zorv_common::encrypt
