// Cryptographically secure random bytes from a generator seeded by the operating system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/base/src/bytes.h"

namespace crypto {

// Fills `out`. The generator failing is not recoverable: the process logs "Rng::fill failed"
// and aborts.
void fill_random(std::span<std::uint8_t> out);

// `size` fresh random bytes.
base::Bytes random_bytes(std::size_t size);

// A fresh random fixed-size value:  auto nonce = crypto::random_value<crypto::GcmSivNonce>();
template <class T>
T random_value() {
    T value;
    fill_random(std::span<std::uint8_t>(value.data(), value.size()));
    return value;
}

}  // namespace crypto
