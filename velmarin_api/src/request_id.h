// The id that pairs a request with its response.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <variant>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/enumeration.h"

namespace velmarin_api {

// `{"String":TEXT}` or `{"Int":N}`. The client always sends Int; the server may answer either.
struct RequestId : std::variant<std::string, std::int64_t> {
    using variant::variant;
};

template <std::same_as<RequestId> Self>
constexpr auto json_enum(const Self*) {
    using codec::json::newtype;
    return codec::json::enumeration<RequestId>("RequestId", {newtype("String"), newtype("Int")});
}

}  // namespace velmarin_api
