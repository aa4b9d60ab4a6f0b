// MessagePack encoding in the shortest form of each value's encoding class.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/msgpack/value.h"

namespace codec::msgpack {

// The encoding of `value`. Unsigned integers take the shortest of positive fixint and uint 8..64;
// signed ones the shortest signed form (negative fixint for -32..-1, else int 8..64), so that a
// signed value stays signed; floats keep their width; lengths take the shortest header.
base::Bytes encode(const Value& value);

// Appends the encoding of `value` to `out`.
void encode_to(base::Bytes& out, const Value& value);

// The pieces, for writers that stream a record without building a Value first.
void put_nil(base::Bytes& out);
void put_bool(base::Bytes& out, bool value);
void put_uint(base::Bytes& out, std::uint64_t value);
void put_int(base::Bytes& out, std::int64_t value);
void put_float32(base::Bytes& out, float value);
void put_float64(base::Bytes& out, double value);
void put_str(base::Bytes& out, std::string_view bytes);
void put_bin(base::Bytes& out, base::ByteSpan bytes);
void put_ext(base::Bytes& out, std::int8_t type, base::ByteSpan data);
// Headers only: the caller writes `count` elements (or pairs) after them.
void put_array_header(base::Bytes& out, std::uint32_t count);
void put_map_header(base::Bytes& out, std::uint32_t count);

}  // namespace codec::msgpack
