/*
 * Appends JSON text straight to `out_`, token by token. Values, keys and opening brackets call
 * separate() before their own text; a finished value or container sets `need_comma_` for what
 * follows. `depth_`, `empty_` and `key_done_` steer line breaks and indentation. Callers must pair
 * each begin with its end and follow each key with one value.
 */
#include "platform/codec/src/json/writer.h"

#include <array>
#include <charconv>
#include <cmath>

#include "platform/codec/src/json/float_text.h"

namespace codec::json {
namespace {

// The escape of each byte that needs one; empty for the bytes written unchanged.
constexpr std::array<std::string_view, 256> kEscapes = [] {
    std::array<std::string_view, 256> table{};
    constexpr std::string_view kControls[32] = {
        "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
        "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
        "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
        "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
    for (int c = 0; c < 32; ++c) table[c] = kControls[c];
    table['"'] = "\\\"";
    table['\\'] = "\\\\";
    return table;
}();

}  // namespace

void Writer::null() {
    separate();
    out_ += "null";
    need_comma_ = true;
}

void Writer::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
    need_comma_ = true;
}

void Writer::unsigned_number(std::uint64_t value) {
    separate();
    char text[24];
    // 24 bytes hold any 64-bit integer (at most 20 characters, sign included), so the conversion
    // cannot run out of room.
    out_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
    need_comma_ = true;
}

void Writer::signed_number(std::int64_t value) {
    separate();
    char text[24];
    out_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
    need_comma_ = true;
}

void Writer::float_number(double value) {
    // JSON has no NaN or infinity. This returns before separate() because null() calls it itself.
    if (!std::isfinite(value)) return null();
    separate();
    append_float_json(out_, value);
    need_comma_ = true;
}

void Writer::string(std::string_view value) {
    separate();
    out_.push_back('"');
    const char* run = value.data();
    const char* end = value.data() + value.size();
    for (const char* p = run; p < end; ++p) {
        // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed;
        // they have no escape, so UTF-8 passes unchanged.
        std::string_view escape = kEscapes[static_cast<unsigned char>(*p)];
        if (escape.empty()) continue;
        // Unescaped bytes are copied in runs: for `a"b` this appends `a`, then the escape, and the
        // append after the loop adds `b`.
        out_.append(run, p);
        out_ += escape;
        run = p + 1;
    }
    out_.append(run, end);
    out_.push_back('"');
    need_comma_ = true;
}

void Writer::break_line() {
    // A value stays on its key's line, so the flag cancels one break.
    if (key_done_) {
        key_done_ = false;
        return;
    }
    if (depth_ == 0) return;
    empty_ = false;
    out_.push_back('\n');
    out_.append(static_cast<std::size_t>(depth_ * indent_), ' ');
}

void Writer::open(char bracket) {
    separate();
    out_.push_back(bracket);
    ++depth_;
    empty_ = true;
}

void Writer::close(char bracket) {
    // Lowered first so that the bracket lines up with the line that opened the container; an empty
    // container closes without a break.
    --depth_;
    if (indent_ != 0 && !empty_) {
        out_.push_back('\n');
        out_.append(static_cast<std::size_t>(depth_ * indent_), ' ');
    }
    // The container just closed is an item of the one around it.
    empty_ = false;
    out_.push_back(bracket);
    need_comma_ = true;
}

void Writer::begin_object() {
    open('{');
}

void Writer::key(std::string_view key) {
    string(key);
    out_.push_back(':');
    after_key();
}

void Writer::end_object() {
    close('}');
}

void Writer::begin_array() {
    open('[');
}

void Writer::end_array() {
    close(']');
}

void Writer::raw(std::string_view json) {
    separate();
    // Copied verbatim, neither escaped nor reindented, so `json` must be one complete value.
    out_ += json;
    need_comma_ = true;
}

}  // namespace codec::json
