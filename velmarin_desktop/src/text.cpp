#include "velmarin_desktop/text.h"

#include <fmt/format.h>

#include <cstdint>

#include "platform/codec/utf8.h"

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

}  // namespace velmarin_desktop::text
