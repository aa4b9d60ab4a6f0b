// The debug text form of values, used in log lines: records as `Name { field: value, ... }`,
// variants as `Name(value)`, texts in double quotes, optionals as `None` or `Some(value)`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace codec::json {

class DebugWriter {
public:
    explicit DebugWriter(std::string& out) : out_(out) {}

    void text(std::string_view raw) { out_ += raw; }
    // In double quotes with escapes, so that a text from outside cannot break a log line.
    void quoted(std::string_view value);
    void unsigned_number(std::uint64_t value);
    void signed_number(std::int64_t value);
    void float_number(double value);

    std::string& out() { return out_; }

private:
    std::string& out_;
};

}  // namespace codec::json
