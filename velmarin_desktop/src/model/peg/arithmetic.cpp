#include "velmarin_desktop/src/model/peg/arithmetic.h"

#include <cmath>

namespace velmarin_desktop::model::peg {

namespace {
// 2^64 is exact as a double; every double below it fits the integer type.
constexpr double kTwoTo64 = 18446744073709551616.0;
}  // namespace

std::uint64_t saturate(double value) {
    if (std::isnan(value) || value < 1) return 0;
    if (value >= kTwoTo64) return kMaxAmount;
    return static_cast<std::uint64_t>(value);
}

std::uint64_t round_amount(double value) {
    return saturate(std::round(value));
}

std::uint64_t ceil_amount(double value) {
    return saturate(std::ceil(value));
}

}  // namespace velmarin_desktop::model::peg
