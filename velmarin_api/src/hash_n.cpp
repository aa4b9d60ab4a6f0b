/*
 * Decodes reversed hexadecimal text into bytes and words the reasons for a failure. The decoder
 * reports the first fault as a FromHexError, with the bad character already made printable, and
 * what() turns that into a sentence.
 */
#include "velmarin_api/src/hash_n.h"

#include <fmt/format.h>

#include "platform/codec/src/display.h"
#include "platform/codec/src/utf8.h"

namespace velmarin_api {
namespace {

// Printable ASCII as it is; anything else (a control character, a whole UTF-8 sequence or a
// stray byte) with the escapes of quoted texts, so that outside text cannot garble a log line.
std::string shown_character(std::string_view text, std::size_t position) {
    // Unsigned, because a plain char may be negative from 0x80 up.
    auto lead = static_cast<unsigned char>(text[position]);
    if (lead >= 0x20 && lead < 0x7f) return std::string(1, static_cast<char>(lead));
    // The lead byte tells the sequence's length; substr shortens it at the end of the text.
    std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    std::string_view sequence = text.substr(position, length);
    // A malformed or cut-off sequence is shown as its first byte alone.
    if (!codec::is_valid_utf8(sequence)) sequence = sequence.substr(0, 1);
    std::string quoted = codec::quoted(sequence);
    // Drops the surrounding quotes.
    return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

std::string FromHexError::what() const {
    switch (kind) {
        case Kind::OddLength:
            return "Odd number of digits";
        case Kind::InvalidLength:
            return "Invalid string length";
        case Kind::InvalidCharacter:
            return fmt::format("Invalid character '{}' at position {}", character, position);
    }
    return "Invalid string length";
}

namespace detail {

std::expected<void, FromHexError> decode_reversed_hex(std::string_view text,
                                                      std::span<std::uint8_t> out) {
    if (text.size() % 2 != 0)
        return std::unexpected(FromHexError{FromHexError::Kind::OddLength, {}, 0});
    // Keeps every index below within `out`.
    if (text.size() != 2 * out.size()) {
        return std::unexpected(FromHexError{FromHexError::Kind::InvalidLength, {}, 0});
    }
    for (std::size_t k = 0; k < text.size(); k += 2) {
        auto high = base::hex_digit(text[k]);
        auto low = base::hex_digit(text[k + 1]);
        if (!high || !low) {
            // The first digit of the pair is blamed when both are bad.
            std::size_t bad = high ? k + 1 : k;
            return std::unexpected(FromHexError{FromHexError::Kind::InvalidCharacter,
                                                shown_character(text, bad), bad});
        }
        // With 32 bytes, the pair at k = 0 fills out[31] and the one at k = 62 fills out[0].
        out[out.size() - 1 - k / 2] = static_cast<std::uint8_t>(*high << 4 | *low);
    }
    return {};
}

}  // namespace detail
}  // namespace velmarin_api
