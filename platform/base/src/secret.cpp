/*
 * Keeps the OpenSSL dependency of wiping out of the header's templates.
 */
#include "platform/base/src/secret.h"

#include <openssl/crypto.h>

namespace base {

void secure_wipe(void* data, std::size_t size) {
    OPENSSL_cleanse(data, size);
}

}  // namespace base
