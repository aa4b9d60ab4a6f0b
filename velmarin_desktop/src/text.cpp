#include "velmarin_desktop/text.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace velmarin_desktop::text {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const auto continuation = [&](std::size_t i) {
        return i < text.size() && (byte(i) & 0xC0) == 0x80;
    };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        if (lead == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
        if (lead == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if (lead == 0xF0 && byte(1) < 0x90) return 0;   // overlong
        if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // past U+10FFFF
        return 4;
    }
    return 0;
}

// The UTF-8 forms of the characters with the White_Space property.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// Every form above begins with an ASCII byte or a lead byte, so matching bytes at either end of
// well-formed text never splits a character.
std::size_t white_space_prefix(std::string_view text) {
    for (auto form : kWhiteSpace) {
        if (text.starts_with(form)) return form.size();
    }
    return 0;
}

std::size_t white_space_suffix(std::string_view text) {
    for (auto form : kWhiteSpace) {
        if (text.ends_with(form)) return form.size();
    }
    return 0;
}

}  // namespace

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const std::size_t length = utf8_sequence_length(text);
        const auto c = static_cast<unsigned char>(text[0]);
        if (length == 0) {
            out += fmt::format("\\x{:02x}", c);
            text.remove_prefix(1);
            continue;
        }
        if (length == 1) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\0':
                    out += "\\0";
                    break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        out += fmt::format("\\u{{{:x}}}", c);
                    } else {
                        out += static_cast<char>(c);
                    }
            }
        } else {
            out += text.substr(0, length);
        }
        text.remove_prefix(length);
    }
    out += '"';
    return out;
}

std::string debug_quoted(const std::filesystem::path& path) {
    return debug_quoted(std::string_view(path.native()));
}

bool is_utf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = utf8_sequence_length(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string_view trim_end(std::string_view text) {
    while (std::size_t n = white_space_suffix(text)) text.remove_suffix(n);
    return text;
}

std::string_view trim(std::string_view text) {
    while (std::size_t n = white_space_prefix(text)) text.remove_prefix(n);
    return trim_end(text);
}

}  // namespace velmarin_desktop::text
