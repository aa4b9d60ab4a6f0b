#include "velmarin_desktop/model/markets/fixed_point.h"

#include <charconv>
#include <system_error>

#include "platform/base/assert.h"

namespace velmarin_desktop::model::markets {

std::string fixed_point(double value, std::uint8_t decimals) {
    // The largest double has 309 integer digits; a sign, the point and up to 255 decimals fit.
    char buffer[320 + 256];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    VM_ASSERT(error == std::errc{}, "must fit");
    return std::string(buffer, end);
}

}  // namespace velmarin_desktop::model::markets
