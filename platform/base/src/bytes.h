// Byte strings and fixed-size byte values.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace base {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

// A fixed-size byte value. Distinct values (a txid, an asset id, a blinding factor) derive from it
// so that one can never be passed where another is expected:
//     struct Txid : base::ByteArray<32> { using ByteArray::ByteArray; };
template <std::size_t N>
struct ByteArray {
    static constexpr std::size_t kSize = N;
    std::array<std::uint8_t, N> bytes{};

    constexpr ByteArray() = default;
    constexpr explicit ByteArray(const std::array<std::uint8_t, N>& b) : bytes(b) {}

    // Returns the value held by `span`, or nothing when its length is not N.
    template <class Self = ByteArray>
    static constexpr std::optional<Self> from_span(ByteSpan span);

    constexpr std::uint8_t* data() { return bytes.data(); }
    constexpr const std::uint8_t* data() const { return bytes.data(); }
    static constexpr std::size_t size() { return N; }
    constexpr auto begin() const { return bytes.begin(); }
    constexpr auto end() const { return bytes.end(); }
    constexpr auto begin() { return bytes.begin(); }
    constexpr auto end() { return bytes.end(); }
    constexpr std::uint8_t& operator[](std::size_t i) { return bytes[i]; }
    constexpr const std::uint8_t& operator[](std::size_t i) const { return bytes[i]; }
    constexpr ByteSpan span() const { return ByteSpan(bytes); }
    Bytes to_vector() const { return Bytes(bytes.begin(), bytes.end()); }
    constexpr bool is_zero() const {
        return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
    }
    // The bytes in reverse order: the form in which 32-byte ids are shown.
    constexpr std::array<std::uint8_t, N> reversed() const {
        std::array<std::uint8_t, N> r{};
        std::reverse_copy(bytes.begin(), bytes.end(), r.begin());
        return r;
    }

    friend constexpr auto operator<=>(const ByteArray&, const ByteArray&) = default;
    friend constexpr bool operator==(const ByteArray&, const ByteArray&) = default;
};

template <std::size_t N>
template <class Self>
constexpr std::optional<Self> ByteArray<N>::from_span(ByteSpan span) {
    if (span.size() != N) return std::nullopt;
    Self out;
    std::copy(span.begin(), span.end(), out.bytes.begin());
    return out;
}

// Bytes of a text, unchanged.
inline Bytes to_bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Appends `tail` to `out`.
inline void append(Bytes& out, ByteSpan tail) {
    out.insert(out.end(), tail.begin(), tail.end());
}

}  // namespace base
