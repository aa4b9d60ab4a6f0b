/*
 * Converts between decimal text and 64-bit counts of base units, in integers throughout.
 * parse_amount reads the digits before and after the point separately, scales both parts to base
 * units and adds them, testing for overflow ahead of each step that could wrap. format_amount
 * splits the amount again by division, so its text parses back to the same amount at the same
 * precision, except for zero, which parse_amount refuses.
 */
#include "velmarin_wallet/src/amount.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <limits>

#include "platform/codec/src/utf8.h"

namespace velmarin_wallet::amount {
namespace {

// Indexed by precision. A larger kMax needs more entries here: missing ones would be zero, and
// format_amount divides by them.
constexpr std::array<std::uint64_t, AssetPrecision::kMax + 1> kPowersOfTen = {
    1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000, 100'000'000};

std::unexpected<Error> refuse(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

bool is_decimal_point(char c) {
    return c == '.' || c == ',';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Appends `value` in decimal, at least `width` digits with leading zeros.
void append_decimal(std::string& out, std::uint64_t value, std::size_t width) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so to_chars always has room.
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto length = static_cast<std::size_t>(end - digits);
    if (length < width) out.append(width - length, '0');
    out.append(digits, end);
}

}  // namespace

std::expected<std::uint64_t, Error> parse_amount(std::string_view text, AssetPrecision precision) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::string_view trimmed = codec::trim_white_space(text);
    if (trimmed.empty()) return refuse("amount is empty");

    // Without a point the whole text counts as units. Only the first point splits: in "1.2.3" the
    // second one lands in the fraction and is refused as a non-digit.
    std::size_t point = trimmed.size();
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        if (is_decimal_point(trimmed[i])) {
            point = i;
            break;
        }
    }
    const std::string_view whole = trimmed.substr(0, point);
    const std::string_view fraction =
        point < trimmed.size() ? trimmed.substr(point + 1) : std::string_view{};
    // A lone "." is refused, while "5." and ".5" are both read.
    if (whole.empty() && fraction.empty()) return refuse("invalid amount");

    // Every character is checked before any value is looked at, so that a text with a bad
    // character is "invalid amount" however large its digits are. The value is gathered in the
    // same pass, and only remembered to have overflowed.
    std::uint64_t units = 0;
    bool too_large = false;
    for (char c : whole) {
        if (!is_digit(c)) return refuse("invalid amount");
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // The limit is tested before multiplying. At units 1844674407370955161 a next digit 5
        // still fits and a 6 does not.
        if (too_large || units > (kMax - digit) / 10) {
            too_large = true;
        } else {
            units = units * 10 + digit;
        }
    }
    for (char c : fraction) {
        if (!is_digit(c)) return refuse("invalid amount");
    }
    // Digits are counted as typed, so "1.000" is refused at precision 2 although its last zeros
    // add nothing.
    if (fraction.size() > precision.value()) {
        return refuse(
            fmt::format("too many decimal places, at most {} allowed", precision.value()));
    }
    const std::uint64_t scale = kPowersOfTen[precision.value()];
    if (too_large || units > kMax / scale) return refuse("amount is too large");
    units *= scale;

    std::uint64_t decimals = 0;
    for (char c : fraction) decimals = decimals * 10 + static_cast<std::uint64_t>(c - '0');
    // Fills up the places that were not typed: "0.05" at precision 8 has decimals 5 and two
    // digits, so 5 * 10^6 = 5000000.
    decimals *= kPowersOfTen[precision.value() - fraction.size()];
    if (decimals > kMax - units) return refuse("amount is too large");
    const std::uint64_t amount = units + decimals;
    if (amount == 0) return refuse("amount must be greater than zero");
    return amount;
}

std::string format_amount(std::uint64_t amount, AssetPrecision precision) {
    std::string out;
    out.reserve(24);
    const std::uint64_t scale = kPowersOfTen[precision.value()];
    append_decimal(out, amount / scale, 1);
    if (precision.value() > 0) {
        out.push_back('.');
        // The width keeps the leading zeros: 5 at precision 2 becomes "0.05" and not "0.5".
        append_decimal(out, amount % scale, precision.value());
    }
    return out;
}

}  // namespace velmarin_wallet::amount
