#include "platform/crypto/src/random.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>

#include "platform/base/src/assert.h"

namespace crypto {

void fill_random(std::span<std::uint8_t> out) {
    // OpenSSL keeps one generator per thread, seeded and reseeded from the operating system.
    // Its private instance is the one meant for keys, which most draws here are.
    while (!out.empty()) {
        const std::size_t chunk = std::min<std::size_t>(out.size(), INT_MAX);
        if (RAND_priv_bytes(out.data(), static_cast<int>(chunk)) != 1) {
            base::fail("Rng::fill failed");
        }
        out = out.subspan(chunk);
    }
}

base::Bytes random_bytes(std::size_t size) {
    base::Bytes out(size);
    fill_random(out);
    return out;
}

}  // namespace crypto
