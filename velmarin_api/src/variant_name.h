// The wire name of a data-less enumeration's value, for its to_string.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "platform/base/src/assert.h"
#include "platform/codec/src/json/enumeration.h"

namespace velmarin_api {

template <class E>
    requires std::is_enum_v<E>
std::string_view variant_name(E value) {
    constexpr const auto& kTable = codec::json::kEnumTable<E>;
    auto index = static_cast<std::size_t>(value);
    VM_ASSERT(index < kTable.kSize, "must be a declared variant");
    return kTable.names[index];
}

}  // namespace velmarin_api
