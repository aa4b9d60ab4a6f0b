// The diagnostic text form of CBOR values, for logs and error texts.
#pragma once

#include <string>

#include "platform/codec/src/cbor/value.h"

namespace codec::cbor {

// The value in the diagnostic notation of RFC 8949: 1, -1, h'0102', "text", [1, 2], {1: 2},
// 2(h'01'), true, null, undefined, simple(16), 1.5, NaN, Infinity.
std::string diagnostic(const Value& value);

// What a reader found, in the words of its "invalid type: {found}, expected {expected}" texts:
// "integer `5`", "large integer" (below -2^63), "floating point `1.5`", "boolean `true`",
// "string \"x\"", "byte array", "sequence", "map", "null", "tag", "simple value".
std::string unexpected(const Value& value);

}  // namespace codec::cbor
