// Reading one MessagePack value from the front of a buffer.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "platform/base/bytes.h"
#include "platform/codec/msgpack/value.h"

namespace codec::msgpack {

// Arrays and maps may nest this deep; one more level is refused with "depth limit exceeded".
inline constexpr std::size_t kMaxDepth = 1023;

// A decoding failure; `message` is the fixed text ("depth limit exceeded", ...).
struct Error {
    std::string message;
    const std::string& what() const { return message; }
    friend bool operator==(const Error&, const Error&) = default;
};

inline constexpr std::string_view kDepthLimitExceeded = "depth limit exceeded";
inline constexpr std::string_view kUnexpectedEnd = "unexpected end of input";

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

}  // namespace codec::msgpack
