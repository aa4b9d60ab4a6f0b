// The randomness of fixtures: blinders, ephemeral keys and proof seeds drawn from a counter, so
// that a test builds the same chain, byte for byte, on every run.
#pragma once

#include <cstdint>

#include "platform/base/src/bytes.h"
#include "platform/secp/src/keys.h"
#include "platform/secp/src/scalar.h"

namespace fake_electrum {

class FixtureRandom {
public:
    explicit FixtureRandom(std::uint64_t seed = 0) : seed_(seed) {}

    // The next 32 bytes of the stream.
    base::ByteArray<32> bytes();
    // The next value that is a valid secret key, or a nonzero valid scalar.
    secp::SecretKey secret_key();
    secp::Scalar scalar();

private:
    std::uint64_t seed_;
    std::uint64_t counter_ = 0;
};

}  // namespace fake_electrum
