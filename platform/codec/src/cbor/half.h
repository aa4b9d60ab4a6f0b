// IEEE 754 half-precision floats, the 16-bit width of CBOR.
#pragma once

#include <cstdint>
#include <optional>

namespace codec::cbor {

// The value of the half-precision float with the bits `half`.
double from_half(std::uint16_t half);

// The half-precision bits of `value` when a half holds it exactly (infinities included), else
// nothing. NaN is never exact.
std::optional<std::uint16_t> to_half_exact(double value);

}  // namespace codec::cbor
