// The one fixed-point text of numbers that the markets and peg texts show: prices, chart labels,
// fee rates and percentages.
#pragma once

#include <cstdint>
#include <string>

namespace velmarin_desktop::model::num {

// `value` with exactly `digits` digits after the point: the exact binary value rounded to that
// many digits, an exact tie going to the even digit; a minus sign for negative values (also for
// -0.0 and for values that round to zero from below), no grouping, no point when `digits` is 0.
// NaN and the infinities come out as "nan", "inf" and "-inf"; callers that show server values
// decide beforehand what those become.
std::string fixed(double value, std::uint8_t digits);

}  // namespace velmarin_desktop::model::num
