#include "platform/elements/src/fast_merkle.h"

// The one-block compression is only reachable through OpenSSL's low-level interface, which 3.0
// keeps but marks deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <algorithm>

namespace elements {

base::ByteArray<32> fast_merkle_hash(const base::ByteArray<32>& left,
                                     const base::ByteArray<32>& right) {
    std::uint8_t block[SHA256_CBLOCK];
    std::copy(left.begin(), left.end(), block);
    std::copy(right.begin(), right.end(), block + 32);
    SHA256_CTX state;
    SHA256_Init(&state);
    SHA256_Transform(&state, block);
    base::ByteArray<32> out;
    for (int word = 0; word < 8; ++word) {
        for (int byte = 0; byte < 4; ++byte) {
            out[4 * word + byte] = static_cast<std::uint8_t>(state.h[word] >> (24 - 8 * byte));
        }
    }
    return out;
}

}  // namespace elements
