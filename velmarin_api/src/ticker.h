// The short symbol of an asset, as the server sends it.
#pragma once

#include <compare>
#include <concepts>
#include <string>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/wrapper.h"

namespace velmarin_api {

// A plain JSON string on the wire; nothing is checked.
struct Ticker {
    std::string value;
    friend auto operator<=>(const Ticker&, const Ticker&) = default;
};

template <std::same_as<Ticker> Self>
constexpr auto json_wrapper(const Self*) {
    return codec::json::wrapper<Ticker>("Ticker", &Ticker::value);
}

}  // namespace velmarin_api
