// An instant as whole milliseconds, as the trading server stamps its records.
#pragma once

#include <compare>
#include <cstdint>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/wrapper.h"

namespace velmarin_types::timestamp_ms {

// Never negative; on the wire an unsigned 64-bit integer.
struct TimestampMs {
    std::uint64_t value = 0;
    friend constexpr auto operator<=>(const TimestampMs&, const TimestampMs&) = default;
};

constexpr auto json_wrapper(const TimestampMs*) {
    return codec::json::wrapper<TimestampMs>("TimestampMs", &TimestampMs::value);
}

}  // namespace velmarin_types::timestamp_ms
