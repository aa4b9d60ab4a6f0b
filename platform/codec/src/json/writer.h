// The JSON writer: compact (no whitespace outside strings), or indented for files that people
// read (one member or element per line, ": " after keys, "[]" and "{}" for empty containers).
// Commas are placed by the writer itself. Writing never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace codec::json {

class Writer {
public:
    // Appends to `out`, which must outlive the writer.
    explicit Writer(std::string& out) : out_(out) {}
    // Indents each level by `indent` spaces; 0 is the compact form.
    Writer(std::string& out, int indent) : out_(out), indent_(indent) {}

    void null();
    void boolean(bool value);
    void unsigned_number(std::uint64_t value);
    void signed_number(std::int64_t value);
    // The shortest form that reads back as the same value; null when `value` is not finite.
    void float_number(double value);
    // `"`, `\`, backspace, tab, line feed, form feed and carriage return as two-character escapes,
    // the other control characters as `\u00XX`; every other byte unchanged.
    void string(std::string_view value);

    void begin_object();
    void key(std::string_view key);  // then the member's value
    // After a key written as a string value (map keys of types other than text).
    void colon() {
        out_.push_back(':');
        after_key();
    }
    void end_object();
    void begin_array();
    void end_array();

    // A complete JSON value given as text, written unchanged.
    void raw(std::string_view json);

    std::string& out() { return out_; }

private:
    void separate() {
        if (need_comma_) out_.push_back(',');
        need_comma_ = false;
        if (indent_ != 0) break_line();
    }
    void after_key() {
        need_comma_ = false;
        if (indent_ == 0) return;
        out_.push_back(' ');
        key_done_ = true;
    }
    // Starts the line of the next value, unless it follows its key.
    void break_line();
    void open(char bracket);
    void close(char bracket);

    std::string& out_;
    bool need_comma_ = false;  // a value was just completed inside an array or object
    // The indented form only:
    int indent_ = 0;
    int depth_ = 0;
    bool key_done_ = false;  // a key was written; its value goes on the same line
    bool empty_ = true;      // nothing written yet inside the innermost open container
};

}  // namespace codec::json
