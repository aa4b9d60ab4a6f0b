// Reading MessagePack one head at a time, for readers that build their own values (the generic
// value, typed records) straight from the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "platform/base/src/bytes.h"

namespace codec::msgpack {

// Arrays and maps may nest this deep; one more level is refused with "depth limit exceeded".
inline constexpr std::size_t kMaxDepth = 1023;

// A decoding failure; `message` is the whole text ("depth limit exceeded", "missing field `x`").
struct Error {
    std::string message;
    const std::string& what() const { return message; }
    friend bool operator==(const Error&, const Error&) = default;
};

inline constexpr std::string_view kDepthLimitExceeded = "depth limit exceeded";
inline constexpr std::string_view kUnexpectedEnd = "unexpected end of input";

// One marker with what its header holds. Scalars carry their value; str, bin and ext their
// payload (a view into the reader's bytes); arrays and maps only their count, the elements
// following in the stream.
struct Head {
    enum class Kind : std::uint8_t {
        Nil,
        Bool,
        UInt,
        Int,
        Float32,
        Float64,
        Str,
        Bin,
        Ext,
        Array,
        Map
    };
    Kind kind = Kind::Nil;
    bool boolean = false;
    std::uint64_t uint = 0;  // UInt's value; Array's and Map's count
    std::int64_t sint = 0;   // Int's value
    float real32 = 0;
    double real64 = 0;
    std::int8_t ext_type = 0;
    base::ByteSpan bytes;  // Str's, Bin's and Ext's payload

    bool is_integer() const { return kind == Kind::UInt || kind == Kind::Int; }
    bool is_container() const { return kind == Kind::Array || kind == Kind::Map; }
};

class Reader {
public:
    explicit Reader(base::ByteSpan bytes) : bytes_(bytes) {}

    // The head of the next value. `depth` counts the arrays and maps around that value; an array
    // or map at depth kMaxDepth fails with "depth limit exceeded". A truncated header or payload
    // fails with "unexpected end of input", the unused marker 0xc1 with "invalid marker 0xc1".
    std::expected<Head, Error> next(std::size_t depth);
    // Reads past the next value with all it holds.
    std::expected<void, Error> skip(std::size_t depth);
    // Whether the next byte is the nil marker; false at the end.
    bool next_is_nil() const { return pos_ < bytes_.size() && bytes_[pos_] == 0xc0; }

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }

private:
    std::expected<std::uint8_t, Error> byte();
    template <class U>
    std::expected<U, Error> be();
    std::expected<base::ByteSpan, Error> take(std::size_t n);

    base::ByteSpan bytes_;
    std::size_t pos_ = 0;
};

// The encoding of an array holding each byte of `bytes` as an unsigned integer: how a bin reads
// where an array is wanted (a top-level frame, a record, a list).
base::Bytes bin_as_array(base::ByteSpan bytes);

}  // namespace codec::msgpack
