// The local half of a PIN lock: a secret encrypted under the key the PIN server hands out.
#pragma once

#include <expected>

#include "pelko_pin_client/src/error.h"
#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/crypto/src/aes_key.h"
#include "platform/crypto/src/hash.h"
#include "platform/secp/src/keys.h"

namespace pelko_pin_client::crypto {

// The long-lived identifier of a PIN entry: a secp256k1 secret key that signs every request made
// for the entry. A default-constructed value holds no key; it only exists to be read into.
class ClientKey {
public:
    ClientKey() = default;

    // A fresh key from the random generator.
    static ClientKey generate();
    // The key in `bytes` (32 bytes, not zero, below the group order), else InvalidSecretKey.
    static std::expected<ClientKey, secp::Error> parse(base::ByteSpan bytes);

    ClientKey clone() const { return ClientKey(bytes_.clone()); }
    // The key's 32 bytes, the big-endian scalar.
    const base::ByteArray<32>& expose() const { return bytes_.expose(); }
    secp::SecretKey secret_key() const;

    friend bool operator==(const ClientKey&, const ClientKey&) = default;

private:
    explicit ClientKey(base::Secret<base::ByteArray<32>> bytes) : bytes_(std::move(bytes)) {}
    base::Secret<base::ByteArray<32>> bytes_;
};

// The IV of the lock's CBC encryption, drawn when the lock is made.
using Salt = ::crypto::AesIv;

// The 32-byte key that the PIN server returns for a client key and a PIN.
using ServerKey = base::Secret<::crypto::Aes256Key>;

struct Encrypted {
    base::Bytes ciphertext;
    Salt salt;
};

// Encrypts `data` with AES-256-CBC and PKCS#7 padding under `server_key`, with a fresh random
// salt as the IV.
Encrypted encrypt(base::ByteSpan data, const ServerKey& server_key);

// Decrypts what `encrypt` made; a wrong key or damaged bytes give Decryption.
std::expected<base::Secret<base::Bytes>, error::Error> decrypt(base::ByteSpan ciphertext,
                                                               const ServerKey& server_key,
                                                               const Salt& salt);

// HMAC-SHA256 under `server_key` over salt ‖ ciphertext: what proves on unlocking that the key
// that came back is the one the lock was made with.
::crypto::Hash32 lock_hmac(const ServerKey& server_key, const Salt& salt,
                           base::ByteSpan ciphertext);

}  // namespace pelko_pin_client::crypto
