/*
 * Lets a double in only when it is zero or normal: the JSON reader parses a number, passes it
 * through try_from and assigns the target after that check succeeds.
 */
#include "velmarin_types/src/normal_float.h"

#include <cmath>

#include "platform/codec/src/json/float_text.h"

namespace velmarin_types::normal_float {

std::string NotNormalError::what() const {
    return "invalid float value: " + codec::json::float_plain(value);
}

std::expected<NormalFloat, NotNormalError> NormalFloat::try_from(double value) {
    // isnormal is false for zero as well, so zero is let through first.
    if (value != 0 && !std::isnormal(value)) return std::unexpected(NotNormalError{value});
    NormalFloat checked;
    checked.value_ = value;
    return checked;
}

bool read_json(codec::json::Reader& r, NormalFloat& value) {
    double number = 0;
    if (!codec::json::read_value(r, number)) return false;
    auto checked = NormalFloat::try_from(number);
    if (!checked) return r.fail_value(checked.error().what());
    value = *checked;
    return true;
}

}  // namespace velmarin_types::normal_float
