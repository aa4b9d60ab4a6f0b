/*
 * Hashes a seed and a counter into a repeatable stream of 32-byte values, drawing again when one
 * is no valid key or scalar.
 */
#include "testing/fakes/fake_electrum/src/fixture_random.h"

#include <array>

#include "platform/crypto/src/hash.h"

namespace fake_electrum {

base::ByteArray<32> FixtureRandom::bytes() {
    std::array<std::uint8_t, 16> input{};
    for (int k = 0; k < 8; ++k) {
        // Least significant byte first, so the stream is the same on every machine.
        input[k] = static_cast<std::uint8_t>(seed_ >> (8 * k));
        input[8 + k] = static_cast<std::uint8_t>(counter_ >> (8 * k));
    }
    ++counter_;
    return base::ByteArray<32>(crypto::sha256(input).bytes);
}

secp::SecretKey FixtureRandom::secret_key() {
    for (;;) {
        if (auto key = secp::SecretKey::parse(bytes().span())) return std::move(*key);
    }
}

secp::Scalar FixtureRandom::scalar() {
    for (;;) {
        const base::ByteArray<32> value = bytes();
        if (!value.is_zero() && secp::is_valid_scalar(value)) return secp::Scalar(value.bytes);
    }
}

}  // namespace fake_electrum
