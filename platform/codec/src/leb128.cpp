/*
 * Splits unsigned integers into seven-bit groups and joins them again; the reader moves the
 * caller's span only once a whole value has been accepted.
 */
#include "platform/codec/src/leb128.h"

#include "platform/base/src/assert.h"

namespace codec {

void write_leb128(base::Bytes& out, std::uint64_t value) {
    while (value >= 0x80) {
        // The cast keeps the low eight bits: 300 gives 0xac here, then 0x02 after the loop.
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

std::expected<std::uint64_t, Error> read_leb128(base::ByteSpan& input, unsigned bits) {
    VM_ASSERT(bits >= 8 && bits <= 64, "LEB128 width must be 8 to 64 bits");
    std::uint64_t value = 0;
    for (std::size_t i = 0;; ++i) {
        const unsigned shift = static_cast<unsigned>(7 * i);
        // Tested before the end of input, so five continuation bytes read as 32 bits give Overflow
        // even when nothing follows them.
        if (shift >= bits) return std::unexpected(Error{Error::Kind::Overflow});
        if (i >= input.size()) return std::unexpected(Error{Error::Kind::UnexpectedEnd});
        const std::uint64_t group = input[i] & 0x7f;
        // The last byte that can still hold bits must not carry any beyond the width.
        if (bits - shift < 7 && (group >> (bits - shift)) != 0) {
            return std::unexpected(Error{Error::Kind::Overflow});
        }
        value |= group << shift;
        if ((input[i] & 0x80) == 0) {
            input = input.subspan(i + 1);
            return value;
        }
    }
}

}  // namespace codec
