// The empty result of a method.
#pragma once

#include <concepts>
#include <optional>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/enumeration.h"

namespace velmarin_api {

// No value of it exists.
enum class Void {};

template <std::same_as<Void> Self>
constexpr auto json_enum(const Self*) {
    return codec::json::enumeration<Void>("Void");
}

// Can only be absent: null on the wire, and nothing but null is read.
using EmptyResult = std::optional<Void>;

}  // namespace velmarin_api
