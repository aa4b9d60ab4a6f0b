// Unsigned LEB128: seven bits per byte, least significant group first, the high bit set on every
// byte but the last.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/error.h"

namespace codec {

// Appends the shortest form of `value`.
void write_leb128(base::Bytes& out, std::uint64_t value);

// Reads a value of at most `bits` bits (8 to 64) from the front of `input` and advances past it.
// Longer forms than needed are accepted as long as they fit: a 32-bit value takes at most 5
// bytes and its fifth byte is at most 15. Fails with UnexpectedEnd when `input` ends inside the
// value and with Overflow when it does not fit; on failure `input` is left unchanged.
std::expected<std::uint64_t, Error> read_leb128(base::ByteSpan& input, unsigned bits);

// read_leb128 for the width of T:  auto n = VM_TRY(codec::read_leb128<std::uint32_t>(in));
template <std::unsigned_integral T>
std::expected<T, Error> read_leb128(base::ByteSpan& input) {
    auto value = read_leb128(input, std::numeric_limits<T>::digits);
    if (!value) return std::unexpected(value.error());
    return static_cast<T>(*value);
}

}  // namespace codec
