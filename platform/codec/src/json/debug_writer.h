// The debug text form of values, used in log lines: records as `Name { field: value, ... }`,
// variants as `Name(value)`, texts in double quotes, optionals as `None` or `Some(value)`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace codec::json {

// Appends `text` in double quotes, escaping `"`, `\`, line breaks, tabs, NUL and the other control
// characters (as `\u{1b}`), so that a text from outside cannot break a log line.
void append_quoted(std::string& out, std::string_view text);

class DebugWriter {
public:
    explicit DebugWriter(std::string& out) : out_(out) {}

    void text(std::string_view raw) { out_ += raw; }
    void quoted(std::string_view value) { append_quoted(out_, value); }
    void unsigned_number(std::uint64_t value);
    void signed_number(std::int64_t value);
    void float_number(double value);

    std::string& out() { return out_; }

private:
    std::string& out_;
};

}  // namespace codec::json
