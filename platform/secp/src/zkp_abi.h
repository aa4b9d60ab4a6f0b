// The C ABI of the zkp binding crate (platform/secp/zkp). Byte arrays of fixed length; every
// function returns 1 on success and 0 on bad input. Only the curve layer's own sources include it.
#pragma once

#include <cstdint>

extern "C" {

// Asset generator of the 32-byte `asset` blinded by the 32-byte scalar `blinder` into `out33`.
int vmzkp_generator_blinded(const std::uint8_t* asset, const std::uint8_t* blinder,
                            std::uint8_t* out33);

// Pedersen commitment to `value` with the 32-byte `blinder` over the 33-byte `generator33`.
int vmzkp_value_commit(std::uint64_t value, const std::uint8_t* blinder,
                       const std::uint8_t* generator33, std::uint8_t* out33);
}
