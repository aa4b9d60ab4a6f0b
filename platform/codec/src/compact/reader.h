// The cursor that compact-record readers take their bytes from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/compact/error.h"

namespace codec::compact {

class Reader {
public:
    explicit Reader(base::ByteSpan input) : rest_(input) {}

    // What has not been read yet.
    base::ByteSpan rest() const { return rest_; }
    std::size_t remaining() const { return rest_.size(); }

    // The next byte; UnexpectedEnd at the end.
    std::expected<std::uint8_t, Error> byte();
    // The next `count` bytes, checked against what is left before anything is taken.
    std::expected<base::ByteSpan, Error> take(std::uint64_t count);
    // An unsigned LEB128 value of at most `bits` bits. Longer forms than needed are accepted as
    // long as the value fits; Overflow otherwise (a 32-bit value takes at most 5 bytes, the
    // fifth at most 15), UnexpectedEnd when the bytes end inside it.
    std::expected<std::uint64_t, Error> varint(unsigned bits);

private:
    base::ByteSpan rest_;
};

}  // namespace codec::compact
