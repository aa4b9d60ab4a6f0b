/*
 * Writes, measures and reads CompactSize integers. The writer and the length function split the
 * range at the same thresholds, so they must change together. The reader accepts just the forms
 * the writer produces, giving each value a single encoding.
 */
#include "platform/codec/src/compact_size.h"

namespace codec {

void write_compact_size(base::Bytes& out, std::uint64_t value) {
    std::size_t width = 0;
    if (value < 0xfd) {
        out.push_back(static_cast<std::uint8_t>(value));
        return;
    } else if (value <= 0xffff) {
        out.push_back(0xfd);
        width = 2;
    } else if (value <= 0xffffffff) {
        out.push_back(0xfe);
        width = 4;
    } else {
        out.push_back(0xff);
        width = 8;
    }
    // Lowest byte first: 515 (0x0203) becomes fd 03 02.
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::size_t compact_size_length(std::uint64_t value) {
    if (value < 0xfd) return 1;
    if (value <= 0xffff) return 3;
    if (value <= 0xffffffff) return 5;
    return 9;
}

std::expected<std::uint64_t, Error> read_compact_size(base::ByteSpan& input) {
    if (input.empty()) return std::unexpected(Error{Error::Kind::UnexpectedEnd});
    const std::uint8_t first = input[0];
    if (first < 0xfd) {
        input = input.subspan(1);
        return first;
    }
    const std::size_t width = first == 0xfd ? 2 : first == 0xfe ? 4 : 8;
    // The marker byte counts too, so a two-byte value needs three bytes of input.
    if (input.size() < 1 + width) return std::unexpected(Error{Error::Kind::UnexpectedEnd});
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{input[1 + i]} << (8 * i);
    // The smallest value each wider form may carry.
    const std::uint64_t minimum = width == 2 ? 0xfd : width == 4 ? 0x10000 : 0x100000000;
    // fd 10 00 holds 16, which fits in one byte, so it is refused. The input advances only after
    // this check, leaving it untouched on failure.
    if (value < minimum) return std::unexpected(Error{Error::Kind::NonMinimal});
    input = input.subspan(1 + width);
    return value;
}

}  // namespace codec
