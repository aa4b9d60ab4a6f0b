// Bitcoin's CompactSize: one byte below 0xFD, else 0xFD, 0xFE or 0xFF and a little-endian value of
// 2, 4 or 8 bytes.
#pragma once

#include <cstdint>
#include <expected>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/error.h"

namespace codec {

// Appends the shortest form of `value`.
void write_compact_size(base::Bytes& out, std::uint64_t value);

// How many bytes write_compact_size appends for `value`: 1, 3, 5 or 9.
std::size_t compact_size_length(std::uint64_t value);

// Reads a value from the front of `input` and advances past it. Fails with UnexpectedEnd when
// `input` ends inside the value and with NonMinimal when a shorter form exists; on failure
// `input` is left unchanged. Any value is returned: bounds are the caller's.
std::expected<std::uint64_t, Error> read_compact_size(base::ByteSpan& input);

}  // namespace codec
