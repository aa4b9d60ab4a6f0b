#include "velmarin_desktop/src/model/num.h"

#include <charconv>
#include <system_error>

#include "platform/base/src/assert.h"

namespace velmarin_desktop::model::num {

std::string fixed(double value, std::uint8_t digits) {
    // The largest double has 309 integer digits; a sign, the point and up to 255 decimals fit.
    char buffer[320 + 256];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    VM_ASSERT(error == std::errc{}, "must fit");
    return std::string(buffer, end);
}

}  // namespace velmarin_desktop::model::num
