/*
 * Derives key bytes in two steps built on hmac_sha256: extract condenses the input into a 32-byte
 * key, and expand chains HMAC rounds under that key until enough output exists. Intermediate
 * blocks and results are held in base::Secret.
 */
#include "platform/crypto/src/hkdf.h"

#include <algorithm>

#include "platform/base/src/assert.h"
#include "platform/crypto/src/hmac.h"

namespace crypto {

base::Secret<Hash32> hkdf_sha256_extract(base::ByteSpan salt, base::ByteSpan ikm) {
    return base::Secret<Hash32>(hmac_sha256(salt, ikm));
}

base::Secret<base::Bytes> hkdf_sha256_expand(const Hash32& prk, base::ByteSpan info,
                                             std::size_t length) {
    // The round number is a single byte starting at 1, so 255 rounds of 32 bytes are the most it
    // can number.
    VM_ASSERT(length <= 255 * Hash32::kSize, "HKDF output too long");
    base::Secret<base::Bytes> out;
    // With the full size reserved, the inserts below do not reallocate and copy key material to
    // another buffer.
    out.expose_mut().reserve(length);
    // T(i) = HMAC(PRK, T(i-1) | info | i), T(0) empty; `block` holds T(i-1) between rounds.
    base::Secret<base::Bytes> block;
    // A length of 42 takes two rounds, using 32 bytes of the first and 10 of the second. A length
    // of 0 runs none and gives an empty result.
    for (std::uint8_t counter = 1; out.expose().size() < length; ++counter) {
        base::Bytes& input = block.expose_mut();
        input.insert(input.end(), info.begin(), info.end());
        input.push_back(counter);
        const base::Secret<Hash32> t(hmac_sha256(prk.span(), input));
        const std::size_t take = std::min(Hash32::kSize, length - out.expose().size());
        out.expose_mut().insert(out.expose_mut().end(), t.expose().bytes.begin(),
                                t.expose().bytes.begin() + static_cast<std::ptrdiff_t>(take));
        // Replaces the whole input, dropping the old info and counter, so that the next round
        // starts from this block alone.
        input.assign(t.expose().bytes.begin(), t.expose().bytes.end());
    }
    return out;
}

base::Secret<base::Bytes> hkdf_sha256(base::ByteSpan salt, base::ByteSpan ikm, base::ByteSpan info,
                                      std::size_t length) {
    return hkdf_sha256_expand(hkdf_sha256_extract(salt, ikm).expose(), info, length);
}

}  // namespace crypto
