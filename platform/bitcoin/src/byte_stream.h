// Bitcoin's consensus byte encoding: little-endian integers, CompactSize counts and
// length-prefixed byte strings. Transactions, scripts and PSBT maps (and Liquid's forms of them)
// are all written and read through these two types, so the encoding lives in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/error.h"

namespace bitcoin {

// Appends to a byte string it owns. Writing cannot fail.
class ByteWriter {
public:
    void u8(std::uint8_t value) { out_.push_back(value); }
    void u16(std::uint16_t value) { little_endian(value, 2); }
    void u32(std::uint32_t value) { little_endian(value, 4); }
    void u64(std::uint64_t value) { little_endian(value, 8); }
    void compact_size(std::uint64_t value);
    // The bytes as they are.
    void bytes(base::ByteSpan data) { base::append(out_, data); }
    // A CompactSize length, then the bytes.
    void var_bytes(base::ByteSpan data);

    const base::Bytes& data() const { return out_; }
    base::Bytes take() { return std::move(out_); }

private:
    void little_endian(std::uint64_t value, int width);
    base::Bytes out_;
};

// Reads from the front of a byte span it does not own, which must outlive it. Each read either
// yields the value and moves past it, or fails with UnexpectedEnd (or NonMinimalCompactSize)
// and leaves the position unchanged.
class ByteReader {
public:
    explicit ByteReader(base::ByteSpan data) : rest_(data) {}

    std::expected<std::uint8_t, Error> u8();
    std::expected<std::uint16_t, Error> u16();
    std::expected<std::uint32_t, Error> u32();
    std::expected<std::uint64_t, Error> u64();
    std::expected<std::uint64_t, Error> compact_size();
    // The next `size` bytes, as a view into the data.
    std::expected<base::ByteSpan, Error> bytes(std::size_t size);
    // A CompactSize length, then that many bytes; a length beyond the data is UnexpectedEnd.
    std::expected<base::Bytes, Error> var_bytes();
    // A count of items each at least `min_item_size` bytes long (at least 1); a count that the
    // rest of the data cannot hold is UnexpectedEnd, so no caller reserves room for a lie.
    std::expected<std::size_t, Error> count(std::size_t min_item_size);

    template <class T>
    std::expected<T, Error> array() {
        auto span = bytes(T::kSize);
        if (!span) return std::unexpected(span.error());
        return *T::template from_span<T>(*span);
    }

    bool empty() const { return rest_.empty(); }
    std::size_t remaining() const { return rest_.size(); }
    base::ByteSpan rest() const { return rest_; }
    // TrailingBytes when anything is left.
    std::expected<void, Error> expect_end() const;

private:
    std::expected<std::uint64_t, Error> little_endian(int width);
    base::ByteSpan rest_;
};

// The UnexpectedEnd error.
Error unexpected_end();

}  // namespace bitcoin
