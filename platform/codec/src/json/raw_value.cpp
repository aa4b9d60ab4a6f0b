#include "platform/codec/src/json/raw_value.h"

#include <cstring>

namespace codec::json {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The end of the string whose opening quote is at `p`: just past its closing quote, or `end`.
// Whole answers of several megabytes pass through here, so strings are crossed with memchr.
const char* string_end(const char* p, const char* end) {
    ++p;
    for (;;) {
        const auto* quote = static_cast<const char*>(std::memchr(p, '"', end - p));
        const char* stop = quote ? quote : end;
        const auto* escape = static_cast<const char*>(std::memchr(p, '\\', stop - p));
        if (escape == nullptr) return quote ? quote + 1 : end;
        if (end - escape <= 2) return end;
        p = escape + 2;
    }
}

// The first white space outside strings, or `end`.
const char* first_space(const char* p, const char* end) {
    while (p < end) {
        if (*p == '"') {
            p = string_end(p, end);
        } else if (is_space(*p)) {
            return p;
        } else {
            ++p;
        }
    }
    return end;
}

}  // namespace

std::string compact_json(std::string_view json) {
    const char* p = json.data();
    const char* const end = p + json.size();
    const char* space = first_space(p, end);
    // Most texts are compact already: one copy then.
    std::string out(p, space);
    if (space == end) return out;
    out.reserve(json.size());
    p = space;
    while (p < end) {
        if (*p == '"') {
            const char* string = p;
            p = string_end(p, end);
            out.append(string, p);
        } else {
            if (!is_space(*p)) out.push_back(*p);
            ++p;
        }
    }
    return out;
}

}  // namespace codec::json
