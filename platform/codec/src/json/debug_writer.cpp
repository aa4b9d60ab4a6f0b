/*
 * Appends numbers and quoted texts to the caller's string, leaving escapes and float forms to
 * shared helpers.
 */
#include "platform/codec/src/json/debug_writer.h"

#include <charconv>

#include "platform/codec/src/display.h"
#include "platform/codec/src/json/float_text.h"

namespace codec::json {

void DebugWriter::quoted(std::string_view value) {
    out_ += codec::quoted(value);
}

void DebugWriter::unsigned_number(std::uint64_t value) {
    char text[24];
    out_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void DebugWriter::signed_number(std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room.
    char text[24];
    out_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void DebugWriter::float_number(double value) {
    append_float_debug(out_, value);
}

}  // namespace codec::json
