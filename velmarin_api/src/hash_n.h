// Identifiers of N bytes shown as hexadecimal digits in reverse byte order: order ids and
// session ids of the trading server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/src/bytes.h"
#include "platform/base/src/hex.h"
#include "platform/codec/src/json/dispatch.h"

namespace velmarin_api {

// Why a text is not the hexadecimal form of an identifier.
struct FromHexError {
    enum class Kind { OddLength, InvalidLength, InvalidCharacter };
    Kind kind = Kind::OddLength;
    std::string character;  // InvalidCharacter: the offending character, as it is shown
    std::size_t position = 0;

    // "Odd number of digits", "Invalid string length", "Invalid character 'g' at position 10".
    std::string what() const;
    friend bool operator==(const FromHexError&, const FromHexError&) = default;
};

namespace detail {
// Decodes `text` into `out` reversed, checking, in this order, for an odd length, a length other
// than twice out.size(), then each character from the start. Lengths and positions count bytes.
std::expected<void, FromHexError> decode_reversed_hex(std::string_view text,
                                                      std::span<std::uint8_t> out);
}  // namespace detail

// The bytes are stored in the reverse of the order in which the text shows them, as Bitcoin
// software shows transaction ids: the text's first two digits are the last stored byte.
template <std::size_t N>
struct HashN : base::ByteArray<N> {
    using base::ByteArray<N>::ByteArray;

    // Digits of either case.
    static std::expected<HashN, FromHexError> from_hex(std::string_view text) {
        HashN hash;
        auto decoded = detail::decode_reversed_hex(text, hash.bytes);
        if (!decoded) return std::unexpected(decoded.error());
        return hash;
    }
    // 2N lower-case digits.
    std::string to_string() const { return base::to_hex_reversed(this->span()); }
};

// A JSON string of the text form.
template <std::size_t N>
bool read_json(codec::json::Reader& r, HashN<N>& hash) {
    std::string_view text;
    if (!r.read_string_view(text, "string")) return false;
    auto parsed = HashN<N>::from_hex(text);
    if (!parsed) return r.fail_value(parsed.error().what());
    hash = *parsed;
    return true;
}

template <std::size_t N>
void write_json(codec::json::Writer& w, const HashN<N>& hash) {
    w.string(hash.to_string());
}

// `HashN([1, 0, ...])`: the byte values in stored order.
template <std::size_t N>
void write_debug(codec::json::DebugWriter& d, const HashN<N>& hash) {
    d.text("HashN([");
    for (std::size_t k = 0; k < N; ++k) {
        if (k > 0) d.text(", ");
        d.unsigned_number(hash.bytes[k]);
    }
    d.text("])");
}

}  // namespace velmarin_api
