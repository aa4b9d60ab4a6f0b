// One candle of a price chart, as the market-data and chart messages carry it.
#pragma once

#include <concepts>
#include <string>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/record.h"

namespace velmarin_api {

// Read only; every key is required.
struct ChartPoint {
    std::string time;  // the server's text, kept as received
    double open = 0;
    double close = 0;
    double high = 0;
    double low = 0;
    double volume = 0;
    friend bool operator==(const ChartPoint&, const ChartPoint&) = default;
};

template <std::same_as<ChartPoint> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using P = ChartPoint;
    return codec::json::record<P>("ChartPoint", field("time", &P::time), field("open", &P::open),
                                  field("close", &P::close), field("high", &P::high),
                                  field("low", &P::low), field("volume", &P::volume));
}

}  // namespace velmarin_api
