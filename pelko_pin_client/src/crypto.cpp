/*
 * Makes and checks client keys, and locks data under a server key. The PIN client exchanges a
 * ClientKey and a PIN for the server key, then calls encrypt and puts lock_hmac over the result.
 * Unlocking recomputes that HMAC, when the lock has one, before it calls decrypt, whose padding
 * check alone cannot reliably tell a wrong key.
 */
#include "pelko_pin_client/src/crypto.h"

#include "platform/base/src/assert.h"
#include "platform/crypto/src/aes_cbc.h"
#include "platform/crypto/src/hmac.h"
#include "platform/crypto/src/random.h"

namespace pelko_pin_client::crypto {

ClientKey ClientKey::generate() {
    // Almost every 32-byte string is a valid key; drawing again costs nothing.
    for (;;) {
        base::Secret<base::ByteArray<32>> bytes;
        ::crypto::fill_random(bytes.expose_mut().bytes);
        // The parse is only a test here; the raw bytes are what is kept, and secret_key parses
        // them again on demand.
        if (secp::SecretKey::parse(bytes.expose().span())) return ClientKey(std::move(bytes));
    }
}

std::expected<ClientKey, secp::Error> ClientKey::parse(base::ByteSpan bytes) {
    auto key = secp::SecretKey::parse(bytes);
    if (!key) return std::unexpected(key.error());
    return ClientKey(base::Secret<base::ByteArray<32>>(key->expose()));
}

secp::SecretKey ClientKey::secret_key() const {
    auto key = secp::SecretKey::parse(bytes_.expose().span());
    // generate and parse admit only valid keys, so this holds for their results; a
    // default-constructed key must be read into first.
    VM_ASSERT(key.has_value(), "must be a valid secret key");
    return std::move(*key);
}

Encrypted encrypt(base::ByteSpan data, const ServerKey& server_key) {
    auto salt = ::crypto::random_value<Salt>();
    return {::crypto::aes256_cbc_encrypt(server_key.expose(), salt, data), salt};
}

std::expected<base::Secret<base::Bytes>, error::Error> decrypt(base::ByteSpan ciphertext,
                                                               const ServerKey& server_key,
                                                               const Salt& salt) {
    auto plain = ::crypto::aes256_cbc_decrypt(server_key.expose(), salt, ciphertext);
    if (!plain) return std::unexpected(error::Error{error::Decryption{plain.error()}});
    return std::move(*plain);
}

::crypto::Hash32 lock_hmac(const ServerKey& server_key, const Salt& salt,
                           base::ByteSpan ciphertext) {
    // The salt is covered too, so a changed IV fails the HMAC just as a changed ciphertext does.
    base::Bytes message = salt.to_vector();
    base::append(message, ciphertext);
    return ::crypto::hmac_sha256(server_key.expose().span(), message);
}

}  // namespace pelko_pin_client::crypto
