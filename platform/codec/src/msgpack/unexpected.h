// What a reader found, in the words of its "invalid type: {found}, expected {expected}" texts.
#pragma once

#include <string>

#include "platform/codec/msgpack/value.h"

namespace codec::msgpack {

// "unit value" (nil), "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "byte array" (bin), "newtype struct" (ext), "sequence" (array), "map".
std::string unexpected(const Value& value);

}  // namespace codec::msgpack
