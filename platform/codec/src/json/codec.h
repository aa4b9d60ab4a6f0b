// Reading, writing and showing whole values: the entry points of the JSON layer. Including this
// header brings in every codec of the standard types, records, enumerations and wrappers.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/dispatch.h"
#include "platform/codec/src/json/enumeration.h"
#include "platform/codec/src/json/error.h"
#include "platform/codec/src/json/record.h"
#include "platform/codec/src/json/wrapper.h"

namespace codec::json {

// Reads `text` as one T: one value, with only whitespace around it. Nothing of a text that fails
// is returned, only its first error.
template <class T>
std::expected<T, Error> read(std::string_view text) {
    Reader r(text);
    T value{};
    if (!read_value(r, value) || !r.finish()) return std::unexpected(r.error());
    return value;
}

// The compact JSON text of `value`.
template <class T>
std::string write(const T& value) {
    std::string out;
    Writer w(out);
    write_value(w, value);
    return out;
}

// Appends the indented JSON text of `value` to `out`: `indent` spaces per level, one member or
// element per line, and a line feed after the last line.
template <class T>
void write_indented(std::string& out, const T& value, int indent = 2) {
    Writer w(out, indent);
    write_value(w, value);
    out.push_back('\n');
}

// The debug text of `value`, for log lines.
template <class T>
std::string debug_text(const T& value) {
    std::string out;
    DebugWriter d(out);
    debug_value(d, value);
    return out;
}

}  // namespace codec::json
