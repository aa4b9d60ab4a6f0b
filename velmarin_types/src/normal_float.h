// A 64-bit float that is zero or a normal number, the form of every market price.
#pragma once

#include <compare>
#include <expected>
#include <string>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/wrapper.h"

namespace velmarin_types::normal_float {

// A subnormal number, an infinity or NaN was given; holds it.
struct NotNormalError {
    double value = 0;

    // "invalid float value: " and the value in plain decimals, as many digits as tell it apart
    // from its neighbours: "invalid float value: 0.00000...00001".
    std::string what() const;
};

// Zero of either sign or a normal number: never subnormal, infinite or NaN, so arithmetic on
// prices never meets those values.
class NormalFloat {
public:
    constexpr NormalFloat() = default;
    // `value`, or the error when it is neither zero nor normal.
    static std::expected<NormalFloat, NotNormalError> try_from(double value);

    constexpr double value() const { return value_; }
    friend constexpr auto operator<=>(const NormalFloat&, const NormalFloat&) = default;

private:
    friend constexpr auto json_wrapper(const NormalFloat*);
    friend bool read_json(codec::json::Reader& r, NormalFloat& value);

    double value_ = 0;
};

constexpr auto json_wrapper(const NormalFloat*) {
    return codec::json::wrapper<NormalFloat>("NormalFloat", &NormalFloat::value_);
}

// Any JSON number (an integer as the equal float), then the check.
bool read_json(codec::json::Reader& r, NormalFloat& value);

}  // namespace velmarin_types::normal_float
