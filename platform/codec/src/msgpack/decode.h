// Reading one MessagePack value from the front of a buffer.
#pragma once

#include <cstddef>
#include <expected>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/msgpack/reader.h"
#include "platform/codec/src/msgpack/value.h"

namespace codec::msgpack {

struct Decoded {
    Value value;
    std::size_t consumed = 0;  // bytes taken by the value from the front of the buffer
};

// Reads the first value of `bytes` and says how many bytes it took; what follows is not looked
// at. A truncated value fails with "unexpected end of input", the unused marker 0xc1 with
// "invalid marker 0xc1". Declared lengths are checked against the bytes present before anything
// is allocated for them.
std::expected<Decoded, Error> decode_prefix(base::ByteSpan bytes);

// Reads the first value of `bytes`; trailing bytes are ignored, as a frame reader wants.
std::expected<Value, Error> decode(base::ByteSpan bytes);

// Reads the next value of `reader`, which sits inside `depth` arrays and maps.
std::expected<Value, Error> read_value(Reader& reader, std::size_t depth);

}  // namespace codec::msgpack
