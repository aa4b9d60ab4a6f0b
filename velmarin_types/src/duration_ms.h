// A span of time as whole milliseconds, such as the time to live of an order.
#pragma once

#include <compare>
#include <cstdint>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/wrapper.h"

namespace velmarin_types::duration_ms {

// Never negative; on the wire an unsigned 64-bit integer.
struct DurationMs {
    std::uint64_t value = 0;
    friend constexpr auto operator<=>(const DurationMs&, const DurationMs&) = default;
};

constexpr auto json_wrapper(const DurationMs*) {
    return codec::json::wrapper<DurationMs>("DurationMs", &DurationMs::value);
}

}  // namespace velmarin_types::duration_ms
