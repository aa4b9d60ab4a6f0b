// The compact JSON writer: no whitespace outside strings, commas placed by the writer itself.
// Writing never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace codec::json {

class Writer {
public:
    // Appends to `out`, which must outlive the writer.
    explicit Writer(std::string& out) : out_(out) {}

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
        need_comma_ = false;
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
    }

    std::string& out_;
    bool need_comma_ = false;  // a value was just completed inside an array or object
};

}  // namespace codec::json
