/*
 * Converts bytes to padded base64 text and back. Encoding turns each three bytes into four
 * characters of six bits and fills a shorter last group with '='. Decoding is strict and checks in
 * a fixed order: characters, then length, then the unused bits at the end.
 */
#include "platform/codec/src/base64.h"

#include <array>
#include <cstdint>

#include "platform/codec/src/alphabet.h"

namespace codec {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> kValueOf = alphabet_values(kAlphabet);

}  // namespace

std::string base64_encode(base::ByteSpan bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        out.push_back(kAlphabet[n >> 18]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(kAlphabet[(n >> 6) & 63]);
        out.push_back(kAlphabet[n & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    // One or two bytes remain, and the missing ones count as zero bits. The single byte 'M' (77)
    // gives the values 19 and 16, so "TQ==".
    if (rest > 0) {
        const std::uint32_t n = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out.push_back(kAlphabet[n >> 18]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::expected<base::Bytes, Error> base64_decode(std::string_view text) {
    // Counts at most two '=' at the end. Any other '=' is treated as a digit and refused as an
    // invalid character.
    std::size_t fill = 0;
    while (fill < 2 && fill < text.size() && text[text.size() - 1 - fill] == '=') ++fill;
    const std::size_t digits = text.size() - fill;
    // Characters first, so that a stray character is named even in a text of the wrong length.
    for (std::size_t i = 0; i < digits; ++i) {
        if (kValueOf[static_cast<unsigned char>(text[i])] < 0) {
            return std::unexpected(Error::invalid_character(i, text[i]));
        }
    }
    if (text.size() % 4 != 0) {
        return std::unexpected(Error::with_value(Error::Kind::InvalidLength, text.size()));
    }
    base::Bytes out;
    out.reserve(digits * 3 / 4);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        // At most six bits wait from earlier rounds, so twelve with the new ones; the mask drops
        // those already written.
        accumulator = (accumulator << 6 |
                       static_cast<std::uint32_t>(kValueOf[static_cast<unsigned char>(text[i])])) &
                      0xfff;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(accumulator >> bits));
        }
    }
    // Leftover bits must be zero, so that a byte string has only one accepted text: "TQ=="
    // decodes, "TR==" is refused.
    if ((accumulator & ((1u << bits) - 1)) != 0)
        return std::unexpected(Error{Error::Kind::InvalidPadding});
    return out;
}

}  // namespace codec
