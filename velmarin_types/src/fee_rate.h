// A fee rate, carried as the server sends it.
#pragma once

#include <compare>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/wrapper.h"

namespace velmarin_types::fee_rate {

// Unchecked: any number the server sends, so users of the value must validate it before
// computing with it.
struct FeeRateSats {
    double value = 0;
    friend constexpr auto operator<=>(const FeeRateSats&, const FeeRateSats&) = default;
};

constexpr auto json_wrapper(const FeeRateSats*) {
    return codec::json::wrapper<FeeRateSats>("FeeRateSats", &FeeRateSats::value);
}

}  // namespace velmarin_types::fee_rate
