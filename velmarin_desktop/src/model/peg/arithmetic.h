// Amount arithmetic of the peg calculation. Amounts are unsigned 64-bit satoshi; products and
// quotients are worked out in doubles, and every double comes back through `saturate`, so that a
// value the server sent (NaN, infinite, negative, huge) can never put an arbitrary amount on
// screen or into an order: converting such a double to an integer directly is undefined.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/base/src/saturating.h"

namespace velmarin_desktop::model::peg {

inline constexpr std::uint64_t kMaxAmount = std::numeric_limits<std::uint64_t>::max();

// The amount of a double already rounded as wanted: NaN and everything below 1 (negatives, -0.0)
// give 0, values from 2^64 up (+inf too) give 2^64 - 1, anything else drops its fraction.
std::uint64_t saturate(double value);
// Rounded to the nearest amount, halves away from zero, then saturated.
std::uint64_t round_amount(double value);
// Rounded up to the next amount, then saturated.
std::uint64_t ceil_amount(double value);

// Sums, differences and products that stop at the ends of the range.
constexpr std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    base::add_saturating(a, b);
    return a;
}
constexpr std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : 0;
}
constexpr std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > kMaxAmount / b ? kMaxAmount : a * b;
}

}  // namespace velmarin_desktop::model::peg
