// AES-256 in CBC mode with PKCS#7 padding.
#pragma once

#include <expected>

#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/crypto/src/aes_key.h"
#include "platform/crypto/src/error.h"

namespace crypto {

// Always adds padding: n bytes give (n / 16 + 1) * 16 bytes of ciphertext.
base::Bytes aes256_cbc_encrypt(const Aes256Key& key, const AesIv& iv, base::ByteSpan plaintext);

// Decrypts and removes the padding. Fails with BlockMode when the ciphertext is empty, is not a
// whole number of blocks, or does not end in valid padding. The plaintext is held as a secret:
// what this cipher protects is key material.
std::expected<base::Secret<base::Bytes>, Error> aes256_cbc_decrypt(const Aes256Key& key,
                                                                   const AesIv& iv,
                                                                   base::ByteSpan ciphertext);

}  // namespace crypto
