// A pull reader of JSON text with exact error texts and positions.
//
// Every method returns false when it fails; the first failure is kept (`error()`) and every later
// call fails at once, so a caller only has to pass the false upwards.
//
// Positions. An error names the line and column at which the reader found the problem. Lines count
// from 1. The column counts the bytes of that line up to and including the last byte the reader
// examined, which makes it the 1-based column of that byte; it is 0 when the reader examined no
// byte of the line yet (an empty text, or a problem just after a line break). Columns count bytes,
// not characters. The last byte examined is:
//   - for a syntax error, the byte that does not fit: `[1 2]` fails with "expected `,` or `]`" at
//     column 4; when the text ends early, its last byte: `[1,` fails at column 3;
//   - for a value of the wrong type, out of range or failing its own check, the last byte of that
//     value (a string's closing quote, a number's last digit), or the opening bracket or brace of
//     an array or object;
//   - for a missing field or an array too short for its record, the closing brace or bracket;
//   - for a duplicate field or an unknown variant, the closing quote of the key or name;
//   - for "trailing characters", the first byte that should not be there.
//
// Objects and arrays nest at most `max_depth` deep (127 by default): the opening bracket one level
// deeper fails with "recursion limit exceeded". Strings must be valid UTF-8; escapes are decoded,
// escaped surrogate pairs included, and lone surrogates are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/codec/src/json/error.h"

namespace codec::json {

// A JSON number, classified by its text.
struct Number {
    enum class Kind {
        Unsigned,    // no minus sign, no fraction or exponent, fits 64 bits: `u`
        Signed,      // a minus sign, no fraction or exponent, fits 64 bits: `i` ("-0" is 0)
        Float,       // a fraction or an exponent: `f`
        BigInteger,  // no fraction or exponent but beyond 64 bits: `f` holds it approximately
    };
    Kind kind = Kind::Unsigned;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
    std::string_view text;  // the number as it stands in the input

    // The value as a 64-bit float, for fields that take any number.
    double as_double() const;
};

class Reader {
public:
    static constexpr int kDefaultMaxDepth = 127;

    // Reads `text`, which must outlive the reader.
    explicit Reader(std::string_view text, int max_depth = kDefaultMaxDepth);
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // What the next value is, judged by its first byte (after whitespace); nothing is consumed.
    enum class Next { Null, Bool, Number, String, Array, Object, End, Other };
    Next peek();

    // Scalars. Each fails with the invalid-type error naming `expected` (such as "u64", "a string",
    // "struct Asset") when the next value is of another JSON type.
    [[nodiscard]] bool read_null(std::string_view expected);
    [[nodiscard]] bool read_bool(bool& out, std::string_view expected);
    [[nodiscard]] bool read_number(Number& out, std::string_view expected);
    [[nodiscard]] bool read_string(std::string& out, std::string_view expected);
    // As read_string; `out` views the input or the reader's buffer and lives until the next call.
    [[nodiscard]] bool read_string_view(std::string_view& out, std::string_view expected);

    // Arrays: begin_array, then next_element before each element until it gives `more` false
    // (it has then consumed the closing bracket). An array of a fixed number of elements may
    // instead be closed with end_array after the last one.
    [[nodiscard]] bool begin_array(std::string_view expected);
    [[nodiscard]] bool next_element(bool& more);
    [[nodiscard]] bool end_array();

    // Objects: begin_object, then next_key before each member until it gives `more` false, and
    // read_colon before the member's value. `key` lives until the next call. next_entry is
    // next_key for keys that the caller reads itself as a string value (map keys).
    [[nodiscard]] bool begin_object(std::string_view expected);
    [[nodiscard]] bool next_key(std::string_view& key, bool& more);
    [[nodiscard]] bool next_entry(bool& more);
    [[nodiscard]] bool read_colon();

    // The object form of an enumeration: `{` and the one key `name` (then read_colon and the
    // payload); end_variant_object then requires the closing brace ("expected value" for anything
    // else, such as a second key).
    [[nodiscard]] bool begin_variant_object(std::string_view& name);
    [[nodiscard]] bool end_variant_object();

    // Skips one whole value, checking it as thoroughly as reading it would.
    [[nodiscard]] bool skip_value();
    // Skips one value and gives its text, without surrounding whitespace; `compact`, when given,
    // tells whether that text holds no whitespace outside its strings.
    [[nodiscard]] bool capture_value(std::string_view& raw, bool* compact = nullptr);
    // Succeeds when only whitespace is left, else fails with "trailing characters".
    [[nodiscard]] bool finish();

    // Failures. Each records the error (unless one is recorded already) and returns false.
    // The invalid-type error describing the next value (reading it to say what it is).
    bool fail_invalid_type(std::string_view expected);
    // Errors about the value just read, positioned at its last byte.
    bool fail_invalid_type(std::string_view found, std::string_view expected);
    bool fail_invalid_value(std::string_view found, std::string_view expected);
    bool fail_invalid_length(std::size_t length, std::string_view expected);
    bool fail_missing_field(std::string_view key);
    bool fail_duplicate_field(std::string_view key);
    bool fail_unknown_variant(std::string_view name, std::span<const std::string_view> names);
    bool fail_value(std::string_view message);
    // "expected value" at the next byte ("EOF while parsing a value" at the end of the text).
    bool fail_expected_value();

    // How a number appears in an invalid-type or invalid-value text: "integer `7`",
    // "floating point `1.5`".
    static std::string describe(const Number& number);

    bool failed() const { return failed_; }
    const Error& error() const { return error_; }

private:
    bool fail(Error::Kind kind, std::string message, std::size_t offset);
    bool fail_syntax(std::string_view message);  // at the byte the reader looks at
    void skip_whitespace();
    bool enter_container();
    void leave_container();
    bool next_member(char close, std::string_view eof, std::string_view expected_comma, bool& more);
    bool parse_literal(std::string_view word);
    bool parse_string(std::string_view& out);
    bool parse_string_into(std::string& out);
    bool parse_string_slow(std::string& out);
    bool parse_escape(std::string& out);
    bool parse_hex4(std::uint32_t& out);
    bool parse_number(Number* out);
    bool check_utf8_sequence();
    bool skip_nested();
    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

    const char* begin_;
    const char* p_;
    const char* end_;
    int depth_ = 0;
    int max_depth_;
    bool first_ = false;  // the next element or key is the first of its container
    bool failed_ = false;
    const char* space_end_ = nullptr;  // just past the last whitespace skipped
    Error error_;
    std::string scratch_;
};

}  // namespace codec::json
