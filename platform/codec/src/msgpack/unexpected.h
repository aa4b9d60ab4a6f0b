// The decoder's own words, in one place: what a reader found, what it expected, and the texts
// of its failures ("invalid type: {found}, expected {expected}" and the rest).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/codec/src/msgpack/reader.h"
#include "platform/codec/src/msgpack/value.h"

namespace codec::msgpack {

// "unit value" (nil), "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "byte array" (bin), "newtype struct" (ext), "sequence" (array), "map".
std::string unexpected(const Value& value);
std::string unexpected(const Head& head);

// What the builtin kinds expect, in the failure texts.
namespace expecting {
inline constexpr std::string_view kBool = "a boolean";
inline constexpr std::string_view kU32 = "u32";
inline constexpr std::string_view kU64 = "u64";
inline constexpr std::string_view kText = "a string";
inline constexpr std::string_view kUtf8 = "a UTF-8 string";
inline constexpr std::string_view kSequence = "a sequence";
inline constexpr std::string_view kMap = "a map";
inline constexpr std::string_view kFieldIdentifier = "field identifier";
}  // namespace expecting

// "invalid type: {found}, expected {expected}".
Error invalid_type(std::string_view found, std::string_view expected);
// "invalid value: {found}, expected {expected}".
Error invalid_value(std::string_view found, std::string_view expected);
// "invalid length {length}, expected {expected}".
Error invalid_length(std::size_t length, std::string_view expected);
// "array had incorrect length, expected {count}".
Error incorrect_length(std::size_t count);
// "missing field `{name}`".
Error missing_field(std::string_view name);
// "duplicate field `{name}`".
Error duplicate_field(std::string_view name);

}  // namespace codec::msgpack
