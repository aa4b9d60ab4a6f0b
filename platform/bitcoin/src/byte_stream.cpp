/*
 * Encodes integers, lengths and byte strings into a growing buffer, and decodes them from a span
 * that shrinks from the front as values are read. Fixed-width values pass through one
 * little-endian helper on each side, and length-prefixed reads start with the compact size reader.
 * Reads made of two steps save the span first, so that a failure in the second step puts the
 * position back. A caller that needs the whole input used up checks that last, with expect_end.
 */
#include "platform/bitcoin/src/byte_stream.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/codec/src/compact_size.h"

namespace bitcoin {

Error unexpected_end() {
    return Error(Error::Kind::UnexpectedEnd, "unexpected end of data");
}

void ByteWriter::compact_size(std::uint64_t value) {
    codec::write_compact_size(out_, value);
}

void ByteWriter::var_bytes(base::ByteSpan data) {
    compact_size(data.size());
    bytes(data);
}

void ByteWriter::little_endian(std::uint64_t value, int width) {
    // Lowest byte first: 0x1234 at width 2 is written as 34 12. Bits above the width are not
    // written.
    for (int i = 0; i < width; ++i) out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::expected<std::uint64_t, Error> ByteReader::little_endian(int width) {
    if (rest_.size() < static_cast<std::size_t>(width)) return std::unexpected(unexpected_end());
    std::uint64_t value = 0;
    // Widened to 64 bits before the shift, because a byte promotes only to int and the upper bytes
    // of a u64 are shifted by up to 56.
    for (int i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(rest_[i]) << (8 * i);
    rest_ = rest_.subspan(width);
    return value;
}

std::expected<std::uint8_t, Error> ByteReader::u8() {
    auto value = little_endian(1);
    if (!value) return std::unexpected(value.error());
    return static_cast<std::uint8_t>(*value);
}

std::expected<std::uint16_t, Error> ByteReader::u16() {
    auto value = little_endian(2);
    if (!value) return std::unexpected(value.error());
    return static_cast<std::uint16_t>(*value);
}

std::expected<std::uint32_t, Error> ByteReader::u32() {
    auto value = little_endian(4);
    if (!value) return std::unexpected(value.error());
    return static_cast<std::uint32_t>(*value);
}

std::expected<std::uint64_t, Error> ByteReader::u64() {
    return little_endian(8);
}

std::expected<std::uint64_t, Error> ByteReader::compact_size() {
    auto value = codec::read_compact_size(rest_);
    if (value) return *value;
    if (value.error().kind == codec::Error::Kind::NonMinimal) {
        return std::unexpected(
            Error(Error::Kind::NonMinimalCompactSize, "non-minimal compact size"));
    }
    // Every codec error other than a non-minimal form is reported as the data running out.
    return std::unexpected(unexpected_end());
}

std::expected<base::ByteSpan, Error> ByteReader::bytes(std::size_t size) {
    if (rest_.size() < size) return std::unexpected(unexpected_end());
    auto out = rest_.first(size);
    rest_ = rest_.subspan(size);
    return out;
}

std::expected<base::Bytes, Error> ByteReader::var_bytes() {
    const auto before = rest_;
    auto size = compact_size();
    if (!size) return std::unexpected(size.error());
    // Checked before the copy is made, so a prefix that claims 2^60 bytes allocates nothing.
    if (*size > rest_.size()) {
        rest_ = before;
        return std::unexpected(unexpected_end());
    }
    auto data = rest_.first(*size);
    rest_ = rest_.subspan(*size);
    return base::Bytes(data.begin(), data.end());
}

std::expected<std::size_t, Error> ByteReader::count(std::size_t min_item_size) {
    const auto before = rest_;
    auto value = compact_size();
    if (!value) return std::unexpected(value.error());
    // Dividing the remaining size, instead of multiplying the count, cannot overflow on a huge
    // count, and the max avoids a division by zero. With 100 bytes left and items of at least 41
    // bytes, a count of 2 passes and 3 is refused.
    if (*value > rest_.size() / std::max<std::size_t>(min_item_size, 1)) {
        rest_ = before;
        return std::unexpected(unexpected_end());
    }
    return static_cast<std::size_t>(*value);
}

std::expected<void, Error> ByteReader::expect_end() const {
    if (rest_.empty()) return {};
    return std::unexpected(
        Error(Error::Kind::TrailingBytes, fmt::format("{} bytes after the end", rest_.size())));
}

}  // namespace bitcoin
