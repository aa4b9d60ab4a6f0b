#include "platform/codec/src/utf8.h"

#include <array>
#include <cstdint>

namespace codec {

namespace {

// What starts `text` (not empty): a well-formed sequence of `length` bytes, or, when `valid` is
// false, the `length` bytes of the longest start of one that the text holds before it goes wrong
// (at least 1).
struct Sequence {
    std::size_t length;
    bool valid;
};

Sequence next_sequence(std::string_view text) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::uint8_t b = p[0];
    if (b < 0x80) return {1, true};
    std::size_t len = 0;
    // The bounds of the second byte exclude overlong forms, surrogates and code points above
    // U+10FFFF (the table of well-formed sequences in the Unicode standard).
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return {1, false};
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (k >= text.size()) return {k, false};
        const std::uint8_t c = p[k];
        if (k == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) return {k, false};
    }
    return {len, true};
}

// The UTF-8 forms of the characters with the White_Space property.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

}  // namespace

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        const Sequence s = next_sequence(text);
        if (!s.valid) return false;
        text.remove_prefix(s.length);
    }
    return true;
}

std::string to_utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const Sequence s = next_sequence(text);
        if (s.valid) {
            out.append(text.substr(0, s.length));
        } else {
            out.append("\xEF\xBF\xBD");
        }
        text.remove_prefix(s.length);
    }
    return out;
}

std::size_t utf8_sequence_length(std::string_view text) {
    if (text.empty()) return 0;
    const Sequence s = next_sequence(text);
    return s.valid ? s.length : 0;
}

std::size_t white_space_length(std::string_view text) {
    for (auto form : kWhiteSpace) {
        if (text.starts_with(form)) return form.size();
    }
    return 0;
}

// Each white space form begins with an ASCII byte or a lead byte, so matching bytes at either end
// of well-formed text never splits a character.
std::string_view trim_white_space_end(std::string_view text) {
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (auto form : kWhiteSpace) {
            if (text.ends_with(form)) {
                text.remove_suffix(form.size());
                trimmed = true;
            }
        }
    }
    return text;
}

std::string_view trim_white_space(std::string_view text) {
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (auto form : kWhiteSpace) {
            if (text.starts_with(form)) {
                text.remove_prefix(form.size());
                trimmed = true;
            }
        }
    }
    return trim_white_space_end(text);
}

std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t n = 0; n < count && end < text.size(); ++n) {
        end += next_sequence(text.substr(end)).length;
    }
    return text.substr(0, end);
}

}  // namespace codec
