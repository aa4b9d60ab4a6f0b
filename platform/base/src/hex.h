// Hexadecimal text: lower-case out, either case in.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/src/bytes.h"

namespace base {

struct HexError {
    enum class Kind { OddLength, InvalidCharacter, WrongLength };
    Kind kind;
    std::size_t position = 0;  // index of the bad character (InvalidCharacter)
    std::size_t length = 0;    // the text's length (OddLength, WrongLength)
    std::size_t expected = 0;  // the expected number of bytes (WrongLength)

    // "odd number of digits", "invalid character 'x' at position 3", "invalid length 4, expected 32
    // bytes"
    std::string what() const;
    char character = 0;
    friend bool operator==(const HexError&, const HexError&) = default;
};

// Lower-case hex of `bytes`.
std::string to_hex(ByteSpan bytes);

// Lower-case hex of `bytes` in reverse order, the display form of txids, block hashes and asset
// ids.
std::string to_hex_reversed(ByteSpan bytes);

// Decodes hex text of either case. Fails on odd length or a non-hex character.
std::expected<Bytes, HexError> from_hex(std::string_view text);

// Decodes hex text of exactly N bytes into a fixed-size value; `reversed` reads the display form.
template <class T>
std::expected<T, HexError> from_hex_fixed(std::string_view text, bool reversed = false) {
    auto bytes = from_hex(text);
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->size() != T::kSize) {
        return std::unexpected(HexError{HexError::Kind::WrongLength, 0, text.size(), T::kSize});
    }
    T out;
    if (reversed) {
        std::reverse_copy(bytes->begin(), bytes->end(), out.bytes.begin());
    } else {
        std::copy(bytes->begin(), bytes->end(), out.bytes.begin());
    }
    return out;
}

// The value of one hex digit, or nothing.
constexpr std::optional<std::uint8_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

}  // namespace base
