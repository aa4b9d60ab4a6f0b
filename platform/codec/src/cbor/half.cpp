/*
 * Converts between 16-bit float bits and double by splitting off sign, exponent and mantissa;
 * from_half accepts every bit pattern, while to_half_exact refuses any value it would have to
 * round.
 */
#include "platform/codec/src/cbor/half.h"

#include <cmath>
#include <limits>

namespace codec::cbor {

double from_half(std::uint16_t half) {
    const int exponent = (half >> 10) & 0x1f;
    const int mantissa = half & 0x3ff;
    double magnitude;
    // With exponent 0 there is no implied leading bit and the mantissa counts steps of 2^-24.
    // Otherwise 1024 supplies that bit: 0x3c00 gives 1024 * 2^(15 - 25) = 1.
    if (exponent == 0) {
        magnitude = std::ldexp(mantissa, -24);
    } else if (exponent == 31) {
        magnitude = mantissa == 0 ? std::numeric_limits<double>::infinity()
                                  : std::numeric_limits<double>::quiet_NaN();
    } else {
        magnitude = std::ldexp(mantissa + 1024, exponent - 25);
    }
    return (half & 0x8000) != 0 ? -magnitude : magnitude;
}

std::optional<std::uint16_t> to_half_exact(double value) {
    if (std::isnan(value)) return std::nullopt;
    const std::uint16_t sign = std::signbit(value) ? 0x8000 : 0;
    const double magnitude = std::fabs(value);
    if (std::isinf(value)) return static_cast<std::uint16_t>(sign | 0x7c00);
    // Zero must leave here: frexp gives it exponent 0, which would take the normal branch and make
    // m negative.
    if (magnitude == 0) return sign;
    int exp = 0;
    std::frexp(magnitude, &exp);  // magnitude = f * 2^exp with 0.5 <= f < 1
    // A half has 11 significant bits: normal numbers 2^-14 .. 65504, subnormals down to 2^-24.
    if (exp > 16 || exp < -23) return std::nullopt;
    // For 1.5, exp is 1 and scaled is 1536, so m is 512 and the result 0x3e00.
    if (exp >= -13) {
        const double scaled = std::ldexp(magnitude, 11 - exp);  // 1024 .. 2047 when exact
        if (scaled != std::floor(scaled)) return std::nullopt;
        const auto m = static_cast<std::uint16_t>(scaled) - 1024;
        return static_cast<std::uint16_t>(sign | ((exp + 14) << 10) | m);
    }
    const double scaled = std::ldexp(magnitude, 24);  // the subnormal's mantissa, below 1024
    if (scaled != std::floor(scaled)) return std::nullopt;
    return static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(scaled));
}

}  // namespace codec::cbor
