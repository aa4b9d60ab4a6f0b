#include "velmarin_desktop/src/text.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstdint>

#include "platform/codec/src/utf8.h"

namespace velmarin_desktop::text {

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const std::size_t length = codec::utf8_sequence_length(text);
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
    return codec::is_valid_utf8(text);
}

std::string_view trim_end(std::string_view text) {
    return codec::trim_white_space_end(text);
}

std::string_view trim(std::string_view text) {
    return codec::trim_white_space(text);
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = codec::white_space_length(text.substr(at));
        if (space == 0) {
            // A white space form starts with an ASCII or a lead byte, so stepping over one
            // character, or one stray byte, never skips the start of one.
            at += std::max<std::size_t>(1, codec::utf8_sequence_length(text.substr(at)));
            continue;
        }
        if (at > start) out.push_back(text.substr(start, at - start));
        at += space;
        start = at;
    }
    if (at > start) out.push_back(text.substr(start, at - start));
    return out;
}

std::string lower_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {  // the common case, without a call
            out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + ('a' - 'A'))
                                                     : static_cast<char>(byte));
            ++at;
            continue;
        }
        utf8proc_int32_t cp = -1;
        const utf8proc_ssize_t n =
            utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                             static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
        if (n <= 0 || cp < 0) {
            out.push_back(text[at]);
            ++at;
            continue;
        }
        utf8proc_uint8_t bytes[4];
        const utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), bytes);
        out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(m));
        at += static_cast<std::size_t>(n);
    }
    return out;
}

}  // namespace velmarin_desktop::text
