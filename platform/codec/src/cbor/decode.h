// Reading CBOR values, one at a time from the front of a stream of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/cbor/value.h"

namespace codec::cbor {

// A decoding failure; `message` is a fixed text ("depth limit exceeded", ...).
struct Error {
    std::string message;
    const std::string& what() const { return message; }
    friend bool operator==(const Error&, const Error&) = default;
};

inline constexpr std::string_view kDepthLimitExceeded = "depth limit exceeded";

struct Limits {
    // Arrays, maps and tags may nest this deep; one more level is invalid.
    std::size_t max_depth = 256;
    // A declared string length, array or map count (or the total of an indefinite-length
    // string) above this is invalid rather than awaited: a peer that announces more than any
    // honest message holds is not waited for while the buffer grows.
    std::uint64_t max_length = 16 * 1024 * 1024;
};

// The bytes end inside the value: decode again from the same start once more have arrived.
struct NeedMore {
    friend bool operator==(NeedMore, NeedMore) = default;
};
// The bytes can never start a well-formed value, whatever follows.
struct Invalid {
    std::string message;
    friend bool operator==(const Invalid&, const Invalid&) = default;
};
struct Decoded {
    Value value;
    std::size_t consumed = 0;  // bytes the value took from the front of the buffer
};
using FrontResult = std::variant<NeedMore, Invalid, Decoded>;

// Cuts the first value off the front of `bytes`. Indefinite lengths are read and become definite
// values; text must be valid UTF-8. Nothing is allocated from a declared length before the bytes
// it announces are there, so a huge length costs nothing but the answer. An empty buffer needs
// more.
FrontResult decode_front(base::ByteSpan bytes, const Limits& limits = {});

// Reads `bytes` as exactly one value: a truncated value fails with "unexpected end of input",
// bytes after it with "trailing bytes after the value".
std::expected<Value, Error> decode(base::ByteSpan bytes, const Limits& limits = {});

}  // namespace codec::cbor
