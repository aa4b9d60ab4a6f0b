// Unsigned sums that stop at the largest value instead of wrapping: amounts that come from the
// chain, where anyone can pay a wallet many outputs whose values together pass 64 bits.
#pragma once

#include <cstdint>
#include <limits>

namespace base {

// Adds `value` to `total`, which stays at the largest value when the sum would pass it. Returns
// false exactly when it did.
constexpr bool add_saturating(std::uint64_t& total, std::uint64_t value) {
    if (__builtin_add_overflow(total, value, &total)) {
        total = std::numeric_limits<std::uint64_t>::max();
        return false;
    }
    return true;
}

}  // namespace base
