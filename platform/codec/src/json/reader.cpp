/*
 * Pulls typed values out of one JSON text in a single forward pass, without building a tree. A
 * read skips white space, looks at the next byte, checks it against the type the caller expects
 * and moves the shared cursor `p_` past what it accepted. Containers are walked with a begin call,
 * then next calls until `more` is false, with the colon read between an object's key and its
 * value; `finish` comes last and rejects leftovers. The first failure is stored and makes later
 * reads return false, so callers can chain calls and look at the error once.
 */
#include "platform/codec/src/json/reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "platform/codec/src/display.h"
#include "platform/codec/src/json/float_text.h"

namespace codec::json {
namespace {

// The end of input is reported by what was due at that point: `[1` gives the list text, while
// `[1,` gives the value text because the comma promised another element.
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kLoneTrailingSurrogate = "lone trailing surrogate in hex escape";
constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";

// Bytes that a string may hold unescaped without further checks: printable ASCII but `"` and `\`.
constexpr std::array<bool, 256> kPlainStringByte = [] {
    std::array<bool, 256> table{};
    // 0x7f counts as plain too, as JSON bars unescaped control characters only below 0x20. Bytes
    // from 0x80 stay false, so they go through the UTF-8 check.
    for (int c = 0x20; c < 0x80; ++c) table[c] = c != '"' && c != '\\';
    return table;
}();

// The first byte at or after `p` that is not plain. Eight bytes at a time while none of them is
// non-ASCII, a control character, `"` or `\\`: strings are most of what messages hold.
const char* skip_plain(const char* p, const char* end) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    // Non-zero exactly when some byte of `v` is zero: subtracting 1 from a zero byte borrows into
    // its high bit, and `~v` drops bytes whose high bit was already set.
    const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    while (end - p >= 8) {
        std::uint64_t w;
        // memcpy, because `p` may have any alignment and a cast pointer could not be read
        // portably.
        std::memcpy(&w, p, 8);
        // Four tests in one word: high bit set, below 0x20, equal to a quote, equal to a
        // backslash. The xor turns a matching byte into zero for `has_zero`.
        const std::uint64_t special = (w & kHigh) | ((w - kOnes * 0x20) & ~w & kHigh) |
                                      has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\'));
        // A borrow can also mark a neighbour of the byte that matched, so the word tells only that
        // a special byte is present; the byte loop below finds where.
        if (special != 0) break;
        p += 8;
    }
    while (p < end && kPlainStringByte[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Expects a real code point; `parse_escape` has already joined or refused surrogates. For U+00E9
// the two-byte branch gives 0xc0 | 3 and 0x80 | 0x29, that is C3 A9.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
}

std::string one_of(std::span<const std::string_view> names) {
    switch (names.size()) {
        case 0:
            return "there are no variants";
        case 1:
            return fmt::format("expected `{}`", names[0]);
        case 2:
            return fmt::format("expected `{}` or `{}`", names[0], names[1]);
        default:
            // The join puts "`, `" between the names and the format supplies the outer backquotes,
            // so a, b and c give "expected one of `a`, `b`, `c`".
            return fmt::format("expected one of `{}`", fmt::join(names, "`, `"));
    }
}

}  // namespace

// Reads the one field that `parse_number` filled for this kind. Integers beyond 2^53 may be
// rounded to the nearest double.
double Number::as_double() const {
    switch (kind) {
        case Kind::Unsigned:
            return static_cast<double>(u);
        case Kind::Signed:
            return static_cast<double>(i);
        case Kind::Float:
        case Kind::BigInteger:
            return f;
    }
    return f;
}

// Keeps pointers into `text` and no copy, so the text must outlive the reader and the views it
// hands out.
Reader::Reader(std::string_view text, int max_depth)
    : begin_(text.data()),
      p_(text.data()),
      end_(text.data() + text.size()),
      max_depth_(max_depth) {}

// `offset` counts the bytes up to and including the one to be named. It always returns false, so
// callers can write `return fail(...)`.
bool Reader::fail(Error::Kind kind, std::string message, std::size_t offset) {
    // The first failure wins; a later one, raised while callers unwind, must not replace its
    // message or position.
    if (failed_) return false;
    failed_ = true;
    std::string_view seen(begin_, offset);
    auto last_break = seen.rfind('\n');
    error_.kind = kind;
    error_.message = std::move(message);
    error_.line = 1 + static_cast<std::size_t>(std::count(seen.begin(), seen.end(), '\n'));
    error_.column = last_break == std::string_view::npos ? offset : offset - last_break - 1;
    return false;
}

bool Reader::fail_syntax(std::string_view message) {
    // Adding 1 makes the position name the byte at `p_`. At the end of input there is no such
    // byte, so the last one read is named.
    return fail(Error::Kind::Syntax, std::string(message), p_ < end_ ? offset() + 1 : offset());
}

void Reader::skip_whitespace() {
    const char* start = p_;
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    // Remembers where the latest run of white space ended, which is how `capture_value` learns
    // whether a value had any inside it.
    if (p_ != start) space_end_ = p_;
}

// Judges by the first byte alone: `nope` is classed as Null and fails later in `parse_literal`. It
// leaves `p_` on that byte, which the callers rely on when they test `*p_` or parse from there.
Reader::Next Reader::peek() {
    skip_whitespace();
    if (p_ == end_) return Next::End;
    switch (*p_) {
        case 'n':
            return Next::Null;
        case 't':
        case 'f':
            return Next::Bool;
        case '"':
            return Next::String;
        case '[':
            return Next::Array;
        case '{':
            return Next::Object;
        case '-':
            return Next::Number;
        default:
            return is_digit(*p_) ? Next::Number : Next::Other;
    }
}

// What follows the word is not looked at here. In `nullx` the word is accepted, and the x is
// refused by the next call that expects a comma, a closing byte or the end.
bool Reader::parse_literal(std::string_view word) {
    for (char c : word) {
        if (p_ == end_) return fail_syntax(kEofValue);
        if (*p_ != c) return fail_syntax(kExpectedIdent);
        ++p_;
    }
    return true;
}

// ---- strings

bool Reader::parse_string(std::string_view& out) {
    ++p_;  // the opening quote
    const char* start = p_;
    p_ = skip_plain(p_, end_);
    if (p_ < end_ && *p_ == '"') {
        out = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
    }
    scratch_.assign(start, p_);
    if (!parse_string_slow(scratch_)) return false;
    out = scratch_;
    return true;
}

// Decodes straight into the caller's string and leaves `scratch_` alone, so a key view obtained
// earlier stays valid. On failure `out` may hold the part decoded so far.
bool Reader::parse_string_into(std::string& out) {
    ++p_;
    const char* start = p_;
    p_ = skip_plain(p_, end_);
    out.assign(start, p_);
    if (p_ < end_ && *p_ == '"') {
        ++p_;
        return true;
    }
    return parse_string_slow(out);
}

// Continues a string at the first byte that needs more than copying; appends to `out`.
bool Reader::parse_string_slow(std::string& out) {
    for (;;) {
        const char* run = p_;
        p_ = skip_plain(p_, end_);
        out.append(run, p_);
        if (p_ == end_) return fail_syntax(kEofString);
        auto byte = static_cast<unsigned char>(*p_);
        if (byte == '"') {
            ++p_;
            return true;
        }
        if (byte == '\\') {
            ++p_;
            if (!parse_escape(out)) return false;
        } else if (byte < 0x20) {
            return fail_syntax(kControlCharacter);
        } else {
            // The remaining bytes are 0x80 and above. The sequence is checked first and then
            // copied unchanged.
            const char* sequence = p_;
            if (!check_utf8_sequence()) return false;
            out.append(sequence, p_);
        }
    }
}

// Checks the UTF-8 sequence at p_ (its first byte is not ASCII) and moves past it.
bool Reader::check_utf8_sequence() {
    auto lead = static_cast<unsigned char>(*p_);
    int continuation;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        continuation = 1;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        continuation = 2;
        if (lead == 0xe0) low = 0xa0;   // no overlong forms
        if (lead == 0xed) high = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        continuation = 3;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;  // nothing above U+10FFFF
    } else {
        // Covers stray continuation bytes (0x80 to 0xbf), 0xc0 and 0xc1, which could start only
        // overlong forms, and leads above 0xf4.
        return fail_syntax(kInvalidCodePoint);
    }
    ++p_;
    for (int k = 0; k < continuation; ++k, ++p_) {
        if (p_ == end_) return fail_syntax(kEofString);
        auto byte = static_cast<unsigned char>(*p_);
        if (byte < low || byte > high) return fail_syntax(kInvalidCodePoint);
        // The narrowed range holds for the second byte alone; later ones may be anything from 0x80
        // to 0xbf. So E0 A0 80 passes while E0 9F 80 fails at its second byte.
        low = 0x80;
        high = 0xbf;
    }
    return true;
}

// On success `p_` stands just past the four digits, which is why the callers step back one byte to
// report a bad surrogate.
bool Reader::parse_hex4(std::uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
        if (p_ == end_) return fail_syntax(kEofString);
        int digit = hex_value(*p_);
        if (digit < 0) return fail_syntax(kInvalidEscape);
        out = out * 16 + static_cast<std::uint32_t>(digit);
        ++p_;
    }
    return true;
}

// After a backslash.
bool Reader::parse_escape(std::string& out) {
    if (p_ == end_) return fail_syntax(kEofString);
    char c = *p_;
    switch (c) {
        case '"':
        case '\\':
        case '/':
            out.push_back(c);
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'u': {
            ++p_;
            std::uint32_t cp;
            if (!parse_hex4(cp)) return false;
            // A low surrogate is valid only as the second half of a pair, and that half is
            // consumed below, so one met here stands alone.
            if (cp >= 0xdc00 && cp <= 0xdfff) {
                --p_;  // the position names the escape's last digit
                return fail_syntax(kLoneTrailingSurrogate);
            }
            if (cp >= 0xd800 && cp <= 0xdbff) {
                if (p_ == end_) return fail_syntax(kEofString);
                if (*p_ != '\\') return fail_syntax(kUnexpectedEndOfHexEscape);
                ++p_;
                if (p_ == end_) return fail_syntax(kEofString);
                if (*p_ != 'u') return fail_syntax(kUnexpectedEndOfHexEscape);
                ++p_;
                std::uint32_t low;
                if (!parse_hex4(low)) return false;
                if (low < 0xdc00 || low > 0xdfff) {
                    --p_;
                    return fail_syntax(kLoneLeadingSurrogate);
                }
                cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
            }
            append_utf8(out, cp);
            // Returns directly because the hex digits are already consumed; the shared step at the
            // end of the function is for the one-letter escapes.
            return true;
        }
        default:
            return fail_syntax(kInvalidEscape);
    }
    ++p_;
    return true;
}

// ---- numbers

// Parses the number at p_ by the JSON grammar; with `out`, also its value.
bool Reader::parse_number(Number* out) {
    const char* start = p_;
    bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return fail_syntax(kEofValue);

    std::uint64_t magnitude = 0;
    bool overflow = false;
    int int_digits = 0;  // digits of a non-zero integer part
    if (*p_ == '0') {
        ++p_;
        // A leading zero must be the whole integer part, so `01` is refused at the 1.
        if (p_ < end_ && is_digit(*p_)) return fail_syntax(kInvalidNumber);
    } else if (is_digit(*p_)) {
        while (p_ < end_ && is_digit(*p_)) {
            auto digit = static_cast<std::uint64_t>(*p_ - '0');
            // Tests whether magnitude * 10 + digit would pass UINT64_MAX before computing it. With
            // 1844674407370955161 so far, a 5 still fits and a 6 does not. After an overflow
            // `magnitude` wraps and is no longer used, but the digits are still counted.
            if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
            magnitude = magnitude * 10 + digit;
            ++int_digits;
            ++p_;
        }
    } else {
        return fail_syntax(kInvalidNumber);
    }

    bool is_float = false;
    int fraction_zeros = 0;  // leading zeros of the fraction when the integer part is 0
    bool fraction_nonzero = false;
    if (p_ < end_ && *p_ == '.') {
        is_float = true;
        ++p_;
        if (p_ == end_) return fail_syntax(kEofValue);
        if (!is_digit(*p_)) return fail_syntax(kInvalidNumber);
        while (p_ < end_ && is_digit(*p_)) {
            if (*p_ != '0') fraction_nonzero = true;
            if (!fraction_nonzero) ++fraction_zeros;
            ++p_;
        }
    }
    long exponent = 0;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        is_float = true;
        ++p_;
        bool negative_exponent = false;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) {
            negative_exponent = *p_ == '-';
            ++p_;
        }
        if (p_ == end_) return fail_syntax(kEofValue);
        if (!is_digit(*p_)) return fail_syntax(kInvalidNumber);
        while (p_ < end_ && is_digit(*p_)) {
            // Stops growing once it reaches 100000, so it stays below a million and cannot
            // overflow however many digits follow. Such an exponent is still far outside the range
            // of a double for numbers of ordinary length.
            if (exponent < 100000) exponent = exponent * 10 + (*p_ - '0');
            ++p_;
        }
        if (negative_exponent) exponent = -exponent;
    }
    // Skipping needs the grammar and not the value, so 1e400 passes here although reading it as a
    // number fails.
    if (!out) return true;

    out->text = std::string_view(start, static_cast<std::size_t>(p_ - start));
    if (!is_float && !overflow) {
        if (!negative) {
            out->kind = Number::Kind::Unsigned;
            out->u = magnitude;
            return true;
        }
        // The negative side reaches one further than the positive: 9223372036854775808 is allowed
        // after a minus. Negating in unsigned arithmetic avoids the signed overflow that this
        // value would cause.
        if (magnitude <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
            out->kind = Number::Kind::Signed;
            out->i = static_cast<std::int64_t>(0 - magnitude);
            return true;
        }
    }
    // Integers that fit neither 64-bit form keep their exact digits in `text` and get a rounded
    // double in `f`.
    out->kind = is_float ? Number::Kind::Float : Number::Kind::BigInteger;
    auto [ptr, ec] = std::from_chars(start, p_, out->f);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        // Out of range either way: far too large is an error (never infinity), far too small
        // is zero. The decimal magnitude tells which.
        long magnitude_exponent =
            int_digits > 0 ? int_digits + exponent : exponent - fraction_zeros;
        if (magnitude_exponent > 0) {
            return fail(Error::Kind::Syntax, std::string(kNumberOutOfRange), offset());
        }
        out->f = negative ? -0.0 : 0.0;
    }
    return true;
}

// ---- scalars

bool Reader::read_null(std::string_view expected) {
    if (failed_) return false;
    // The same pattern opens the scalar reads: a wrong type goes to `fail_invalid_type`, which
    // also words the end of input and bytes that start no value.
    if (peek() != Next::Null) return fail_invalid_type(expected);
    return parse_literal("null");
}

bool Reader::read_bool(bool& out, std::string_view expected) {
    if (failed_) return false;
    if (peek() != Next::Bool) return fail_invalid_type(expected);
    // One letter decides the value and then the whole word is checked, so `out` is already set
    // when a misspelt word fails.
    out = *p_ == 't';
    return parse_literal(out ? "true" : "false");
}

bool Reader::read_number(Number& out, std::string_view expected) {
    if (failed_) return false;
    if (peek() != Next::Number) return fail_invalid_type(expected);
    return parse_number(&out);
}

bool Reader::read_string(std::string& out, std::string_view expected) {
    if (failed_) return false;
    if (peek() != Next::String) return fail_invalid_type(expected);
    return parse_string_into(out);
}

bool Reader::read_string_view(std::string_view& out, std::string_view expected) {
    if (failed_) return false;
    if (peek() != Next::String) return fail_invalid_type(expected);
    return parse_string(out);
}

// ---- containers

bool Reader::enter_container() {
    if (depth_ >= max_depth_) return fail_syntax(kRecursionLimit);
    ++depth_;
    ++p_;
    first_ = true;
    return true;
}

bool Reader::begin_array(std::string_view expected) {
    if (failed_) return false;
    if (peek() != Next::Array) return fail_invalid_type(expected);
    return enter_container();
}

// Before the next member of a container: consumes its closing byte (`more` false) or the comma
// that must separate it from the member before.
bool Reader::next_member(char close, std::string_view eof, std::string_view expected_comma,
                         bool& more) {
    if (failed_) return false;
    skip_whitespace();
    if (p_ == end_) return fail_syntax(eof);
    if (*p_ == close) {
        leave_container();
        more = false;
        return true;
    }
    // A comma is due only after an earlier member. In `[,1]` it is therefore left in place, and
    // the read of the first element reports it as no value.
    if (!first_) {
        if (*p_ != ',') return fail_syntax(expected_comma);
        ++p_;
        skip_whitespace();
        if (p_ == end_) return fail_syntax(kEofValue);
        // The closing byte was ruled out before the comma, so meeting it here means a comma with
        // nothing after it, as in `[1,]`.
        if (*p_ == close) return fail_syntax(kTrailingComma);
    }
    first_ = false;
    more = true;
    return true;
}

void Reader::leave_container() {
    ++p_;
    --depth_;
    // One flag serves every depth: the container just closed was itself a member of the outer one,
    // so the outer one now has a member and needs a comma next.
    first_ = false;
}

bool Reader::next_element(bool& more) {
    return next_member(']', kEofList, kExpectedListCommaOrEnd, more);
}

// For callers that have read all the elements they want: the array must close here. After one
// element of `[1,2]` the comma is consumed and the 2 is reported as trailing characters.
bool Reader::end_array() {
    if (failed_) return false;
    skip_whitespace();
    if (p_ == end_) return fail_syntax(kEofList);
    if (*p_ == ']') {
        leave_container();
        return true;
    }
    if (*p_ == ',') {
        ++p_;
        skip_whitespace();
        if (p_ == end_) return fail_syntax(kEofValue);
        if (*p_ == ']') return fail_syntax(kTrailingComma);
    }
    return fail_syntax(kTrailingCharacters);
}

bool Reader::begin_object(std::string_view expected) {
    if (failed_) return false;
    if (peek() != Next::Object) return fail_invalid_type(expected);
    return enter_container();
}

// Stops at the key's opening quote without consuming it, so the caller can choose how the key is
// decoded. When `more` is false the object is already closed and `p_` must not be read as a key.
bool Reader::next_entry(bool& more) {
    if (!next_member('}', kEofObject, kExpectedObjectCommaOrEnd, more)) return false;
    return !more || *p_ == '"' || fail_syntax(kKeyMustBeString);
}

// The view follows the rules of `parse_string`: copy the key if it is needed after further reads.
bool Reader::next_key(std::string_view& key, bool& more) {
    if (!next_entry(more)) return false;
    return !more || parse_string(key);
}

bool Reader::read_colon() {
    if (failed_) return false;
    skip_whitespace();
    if (p_ == end_) return fail_syntax(kEofObject);
    if (*p_ != ':') return fail_syntax(kExpectedColon);
    ++p_;
    return true;
}

// Opens an object that must hold exactly one member, whose key is the variant's name. The caller
// then reads the colon and the value and closes with `end_variant_object`. An empty object fails
// here, since a name is required.
bool Reader::begin_variant_object(std::string_view& name) {
    if (failed_) return false;
    if (peek() != Next::Object) return fail_expected_value();
    if (!enter_container()) return false;
    skip_whitespace();
    if (p_ == end_) return fail_syntax(kEofValue);
    if (*p_ == '}') return fail_syntax(kExpectedValue);
    if (*p_ != '"') return fail_syntax(kKeyMustBeString);
    return parse_string(name);
}

bool Reader::end_variant_object() {
    if (failed_) return false;
    skip_whitespace();
    if (p_ == end_) return fail_syntax(kEofObject);
    // A comma lands here too, so a second member is refused with "expected value".
    if (*p_ != '}') return fail_syntax(kExpectedValue);
    leave_container();
    return true;
}

// ---- whole values

bool Reader::skip_value() {
    if (failed_) return false;
    switch (peek()) {
        case Next::Null:
            return parse_literal("null");
        case Next::Bool:
            return parse_literal(*p_ == 't' ? "true" : "false");
        case Next::Number:
            return parse_number(nullptr);
        case Next::String: {
            std::string_view ignored;
            return parse_string(ignored);
        }
        case Next::Array:
        case Next::Object:
            return skip_nested();
        case Next::End:
        case Next::Other:
            break;
    }
    return fail_expected_value();
}

bool Reader::skip_nested() {
    bool is_array = *p_ == '[';
    if (!enter_container()) return false;
    bool more = true;
    std::string_view key;
    for (;;) {
        // Either call closes the container itself when it sets `more` to false, so the loop can
        // return at once.
        if (is_array ? !next_element(more) : !next_key(key, more)) return false;
        if (!more) return true;
        if (!is_array && !read_colon()) return false;
        if (!skip_value()) return false;
    }
}

// `raw` points into the input and excludes white space around the value. `compact` may be null.
bool Reader::capture_value(std::string_view& raw, bool* compact) {
    if (failed_) return false;
    skip_whitespace();
    const char* start = p_;
    if (!skip_value()) return false;
    raw = std::string_view(start, static_cast<std::size_t>(p_ - start));
    // White space inside the value would have moved `space_end_` beyond `start`; the run before
    // the value ends at `start` at the latest. Spaces within strings do not count, as the string
    // parser does not record them.
    if (compact) *compact = space_end_ <= start;
    return true;
}

bool Reader::finish() {
    if (failed_) return false;
    skip_whitespace();
    return p_ == end_ || fail_syntax(kTrailingCharacters);
}

// ---- failures

bool Reader::fail_expected_value() {
    if (failed_) return false;
    skip_whitespace();
    return fail_syntax(p_ == end_ ? kEofValue : kExpectedValue);
}

// Scalars are parsed before they are reported, so the message can show the value, the position is
// its last byte, and a malformed one gives its own syntax error instead. For "ab" in quotes where
// a number is due, the column is that of the closing quote.
bool Reader::fail_invalid_type(std::string_view expected) {
    if (failed_) return false;
    std::string found;
    switch (peek()) {
        case Next::Null:
            if (!parse_literal("null")) return false;
            found = "null";
            break;
        case Next::Bool: {
            bool value = *p_ == 't';
            if (!parse_literal(value ? "true" : "false")) return false;
            found = value ? "boolean `true`" : "boolean `false`";
            break;
        }
        case Next::Number: {
            Number number;
            if (!parse_number(&number)) return false;
            found = describe(number);
            break;
        }
        case Next::String: {
            std::string_view text;
            if (!parse_string(text)) return false;
            found = "string " + quoted(text);
            break;
        }
        case Next::Array:
        case Next::Object:
            // Containers are not read through: the message names just their kind, and adding 1
            // points at the opening bracket.
            return fail(Error::Kind::InvalidType,
                        fmt::format("invalid type: {}, expected {}",
                                    *p_ == '[' ? "sequence" : "map", expected),
                        offset() + 1);
        case Next::End:
        case Next::Other:
            return fail_expected_value();
    }
    return fail_invalid_type(found, expected);
}

// This and the failures below pass the bare offset, so the position names the last byte consumed,
// usually the end of the value or key just read.
bool Reader::fail_invalid_type(std::string_view found, std::string_view expected) {
    return fail(Error::Kind::InvalidType,
                fmt::format("invalid type: {}, expected {}", found, expected), offset());
}

bool Reader::fail_invalid_value(std::string_view found, std::string_view expected) {
    return fail(Error::Kind::InvalidValue,
                fmt::format("invalid value: {}, expected {}", found, expected), offset());
}

bool Reader::fail_invalid_length(std::size_t length, std::string_view expected) {
    return fail(Error::Kind::InvalidLength,
                fmt::format("invalid length {}, expected {}", length, expected), offset());
}

bool Reader::fail_missing_field(std::string_view key) {
    return fail(Error::Kind::MissingField, fmt::format("missing field `{}`", key), offset());
}

bool Reader::fail_duplicate_field(std::string_view key) {
    return fail(Error::Kind::DuplicateField, fmt::format("duplicate field `{}`", key), offset());
}

bool Reader::fail_unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    return fail(Error::Kind::UnknownVariant,
                fmt::format("unknown variant `{}`, {}", name, one_of(names)), offset());
}

bool Reader::fail_value(std::string_view message) {
    return fail(Error::Kind::Value, std::string(message), offset());
}

std::string Reader::describe(const Number& number) {
    switch (number.kind) {
        case Number::Kind::Unsigned:
            return fmt::format("integer `{}`", number.u);
        case Number::Kind::Signed:
            return fmt::format("integer `{}`", number.i);
        case Number::Kind::BigInteger:
            return fmt::format("integer `{}`", number.text);
        case Number::Kind::Float:
            break;
    }
    std::string text = float_plain(number.f);
    // Marks an integral float as such: 1e2 is shown as `100.0`, distinct from the integer `100`.
    // The value is finite, since `parse_number` refuses numbers that are too large.
    if (text.find('.') == std::string::npos) text += ".0";
    return fmt::format("floating point `{}`", text);
}

}  // namespace codec::json
