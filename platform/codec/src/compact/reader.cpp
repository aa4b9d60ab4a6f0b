/*
 * Consumes compact-record input by shrinking a view from the front. Nothing is copied, so a span
 * handed out by take is valid only while the caller's input is. When byte or take fails, the
 * cursor stays where it was.
 */
#include "platform/codec/src/compact/reader.h"

#include "platform/codec/src/leb128.h"

namespace codec::compact {

std::expected<std::uint8_t, Error> Reader::byte() {
    if (rest_.empty()) return std::unexpected(Error{Error::Kind::UnexpectedEnd});
    const std::uint8_t b = rest_.front();
    rest_ = rest_.subspan(1);
    return b;
}

std::expected<base::ByteSpan, Error> Reader::take(std::uint64_t count) {
    // Compared at 64 bits before the casts below, so a huge count cannot wrap to a small one where
    // size_t is narrower.
    if (count > rest_.size()) return std::unexpected(Error{Error::Kind::UnexpectedEnd});
    const auto taken = rest_.first(static_cast<std::size_t>(count));
    rest_ = rest_.subspan(static_cast<std::size_t>(count));
    return taken;
}

std::expected<std::uint64_t, Error> Reader::varint(unsigned bits) {
    auto value = read_leb128(rest_, bits);
    if (value) return *value;
    if (value.error().kind == codec::Error::Kind::Overflow) {
        return std::unexpected(Error{Error::Kind::Overflow, bits});
    }
    return std::unexpected(Error{Error::Kind::UnexpectedEnd});
}

}  // namespace codec::compact
