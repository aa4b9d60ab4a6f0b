/*
 * Renders floats and strings for diagnostics. Both float overloads share one template that keeps
 * the argument's own width, since widening a float first would expose extra digits. Quoting walks
 * the text by bytes, escaping what is unprintable or malformed and copying valid multi-byte
 * characters whole.
 */
#include "platform/codec/src/display.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

#include "platform/codec/src/utf8.h"

namespace codec {

namespace {

template <class F>
std::string shortest(F value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    std::string text = fmt::format("{}", value);
    const auto exponent = text.find('e');
    const auto mantissa = text.substr(0, exponent);
    if (mantissa.find('.') == std::string::npos) {
        // Only the part before the exponent is searched for a point: 1e+300 becomes 1.0e+300, and
        // 5 becomes 5.0.
        text.insert(exponent == std::string::npos ? text.size() : exponent, ".0");
    }
    return text;
}

}  // namespace

std::string display_float(double value) {
    return shortest(value);
}

std::string display_float(float value) {
    return shortest(value);
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\u{:04x}", c);
        } else if (c >= 0x80) {
            // Copy one whole well-formed sequence, or show the stray byte.
            std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
            // The length comes from the lead byte alone, so validation has the final word. A stray
            // continuation byte such as 0x80 is tried as two bytes and fails; just that byte is
            // then escaped, and the next is judged afresh.
            if (i + len <= text.size() && is_valid_utf8(text.substr(i, len))) {
                out.append(text.substr(i, len));
                i += len;
                continue;
            }
            out += fmt::format("\\x{:02x}", c);
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
    return out;
}

}  // namespace codec
