/*
 * Compares byte strings with OpenSSL's CRYPTO_memcmp, after settling unequal lengths and two empty
 * inputs by an early return.
 */
#include "platform/crypto/src/constant_time.h"

#include <openssl/crypto.h>

namespace crypto {

bool constant_time_equal(base::ByteSpan a, base::ByteSpan b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace crypto
