/*
 * Stretches a password into key bytes with OpenSSL's PBKDF2 over HMAC-SHA512, writing directly
 * into a buffer already held as a secret. Arguments out of range abort instead of returning an
 * error.
 */
#include "platform/crypto/src/pbkdf2.h"

#include <openssl/evp.h>

#include <climits>

#include "platform/base/src/assert.h"
#include "platform/crypto/src/digest_context.h"

namespace crypto {

base::Secret<base::Bytes> pbkdf2_hmac_sha512(base::ByteSpan password, base::ByteSpan salt,
                                             std::uint32_t iterations, std::size_t length) {
    VM_ASSERT(iterations >= 1 && iterations <= INT_MAX, "PBKDF2 needs a positive round count");
    // OpenSSL takes these lengths as int, so the check must come before the casts below.
    VM_ASSERT(password.size() <= INT_MAX && salt.size() <= INT_MAX && length <= INT_MAX,
              "PBKDF2 input must fit");
    base::Secret<base::Bytes> out{base::Bytes(length)};
    // An empty buffer may have a null data pointer, so nothing is passed to OpenSSL when no bytes
    // are wanted.
    if (length == 0) return out;
    const int ok = PKCS5_PBKDF2_HMAC(
        reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
        salt.data(), static_cast<int>(salt.size()), static_cast<int>(iterations),
        detail::md_sha512(), static_cast<int>(length), out.expose_mut().data());
    VM_ASSERT(ok == 1, "PBKDF2 must not fail");
    return out;
}

}  // namespace crypto
