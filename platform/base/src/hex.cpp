#include "platform/base/src/hex.h"

#include <fmt/format.h>

#include <array>
#include <cstring>

namespace base {

namespace {
constexpr char kDigits[] = "0123456789abcdef";

// The two digits of each byte value.
constexpr auto kPairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (unsigned b = 0; b < 256; ++b) pairs[b] = {kDigits[b >> 4], kDigits[b & 0x0f]};
    return pairs;
}();
}  // namespace

std::string HexError::what() const {
    switch (kind) {
        case Kind::OddLength:
            return "odd number of digits";
        case Kind::InvalidCharacter:
            if (character >= 0x20 && character < 0x7f) {
                return fmt::format("invalid character '{}' at position {}", character, position);
            }
            return fmt::format("invalid character 0x{:02x} at position {}",
                               static_cast<unsigned char>(character), position);
        case Kind::WrongLength:
            return fmt::format("invalid length {}, expected {} bytes", length / 2, expected);
    }
    return "invalid hex";
}

std::string to_hex(ByteSpan bytes) {
    std::string out(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        std::memcpy(&out[2 * i], kPairs[bytes[i]].data(), 2);
    return out;
}

std::string to_hex_reversed(ByteSpan bytes) {
    std::string out(bytes.size() * 2, '\0');
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = bytes[n - 1 - i];
        out[2 * i] = kDigits[b >> 4];
        out[2 * i + 1] = kDigits[b & 0x0f];
    }
    return out;
}

namespace {

// Each byte's digit value, or 0xff for a byte that is no digit.
constexpr auto kDigitValues = [] {
    std::array<std::uint8_t, 256> values{};
    for (unsigned c = 0; c < 256; ++c) values[c] = hex_digit(static_cast<char>(c)).value_or(0xff);
    return values;
}();

}  // namespace

std::expected<Bytes, HexError> from_hex(std::string_view text) {
    // Raw transactions of many kilobytes come as hex: one pass without branches, and the
    // checking pass below only to say what is wrong.
    if (text.size() % 2 == 0) {
        Bytes out(text.size() / 2);
        std::uint8_t seen = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::uint8_t high = kDigitValues[static_cast<unsigned char>(text[2 * i])];
            const std::uint8_t low = kDigitValues[static_cast<unsigned char>(text[2 * i + 1])];
            seen |= high | low;
            out[i] = static_cast<std::uint8_t>(high << 4 | low);
        }
        if (seen < 16) return out;
    }
    // Characters are checked before the length so that the first bad one is reported.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!hex_digit(text[i])) {
            HexError e{HexError::Kind::InvalidCharacter, i, text.size(), 0};
            e.character = text[i];
            return std::unexpected(e);
        }
    }
    if (text.size() % 2 != 0) {
        return std::unexpected(HexError{HexError::Kind::OddLength, 0, text.size(), 0});
    }
    Bytes out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] =
            static_cast<std::uint8_t>(*hex_digit(text[2 * i]) << 4 | *hex_digit(text[2 * i + 1]));
    }
    return out;
}

}  // namespace base
