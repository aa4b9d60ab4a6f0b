/*
 * Substitutes named values into a text in one left-to-right scan, and writes whole numbers as
 * decimal digits into a fixed buffer.
 */
#include "velmarin_desktop/src/placeholders.h"

#include <charconv>

namespace velmarin_desktop {

std::string fill_placeholders(std::string_view text, std::span<const Placeholder> values) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t open = text.find("%{", pos);
        if (open == std::string_view::npos) break;
        std::size_t close = text.find('}', open + 2);
        if (close == std::string_view::npos) break;
        // In "Hi %{who}!" open is 3 and close is 8: "Hi " is copied, the name is the three bytes
        // from 5, and the scan resumes at 9.
        out.append(text.substr(pos, open - pos));
        std::string_view name = text.substr(open + 2, close - open - 2);
        const Placeholder* found = nullptr;
        for (const Placeholder& value : values) {
            if (value.name == name) {
                found = &value;
                break;
            }
        }
        if (found) {
            out.append(found->value);
        } else {
            out.append(text.substr(open, close + 1 - open));
        }
        pos = close + 1;
    }
    out.append(text.substr(pos));
    return out;
}

unsigned TextArg::format_number(long long number, char (&out)[24]) {
    // The longest 64-bit values take 20 characters, sign included, so 24 are enough. No
    // terminating zero is written, hence the returned length.
    return static_cast<unsigned>(std::to_chars(out, out + sizeof out, number).ptr - out);
}

unsigned TextArg::format_number(unsigned long long number, char (&out)[24]) {
    return static_cast<unsigned>(std::to_chars(out, out + sizeof out, number).ptr - out);
}

}  // namespace velmarin_desktop
