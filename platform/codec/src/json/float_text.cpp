/*
 * Turns doubles into text in two stages. A number is first reduced to its shortest decimal digits
 * and the place of the decimal point, then those digits are laid out plainly or with an exponent.
 * The public functions differ in where they switch layout and in how they treat integral and
 * non-finite values. Sign, zero and special values are dealt with before the digits are taken,
 * because the digit stage sees the magnitude alone.
 */
#include "platform/codec/src/json/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace codec::json {
namespace {

// The shortest digits of a finite, non-zero |value|: value = 0.d1d2...dn * 10^point.
struct Digits {
    char digits[24];
    int count = 0;
    int point = 0;
};

Digits shortest_digits(double value) {
    char text[40];
    auto [end, ec] =
        std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific);
    (void)ec;  // 40 bytes always hold the scientific form of a double
    // For 1.5e-7 the text is "1.5e-07": the digits become "15", the exponent -7 and `point` -6,
    // since 0.15 * 10^-6 is the same value.
    Digits d;
    const char* p = text;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.') d.digits[d.count++] = *p;
    }
    int exponent = 0;
    // from_chars takes a minus sign but rejects a plus, so a plus is stepped over first.
    std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    d.point = exponent + 1;
    return d;
}

void append_zeros(std::string& out, int n) {
    if (n > 0) out.append(static_cast<std::size_t>(n), '0');
}

void append_exponent_form(std::string& out, const Digits& d) {
    out.push_back(d.digits[0]);
    if (d.count > 1) {
        out.push_back('.');
        out.append(d.digits + 1, d.digits + d.count);
    }
    out.push_back('e');
    char exponent[8];
    auto end = std::to_chars(exponent, exponent + sizeof exponent, d.point - 1).ptr;
    out.append(exponent, end);
}

// Digits laid out without exponent; `min_fraction` forces ".0" onto integral values.
void append_plain_form(std::string& out, const Digits& d, bool min_fraction) {
    // Three layouts: "15" with point -1 gives 0.015, with point 4 gives 1500, with point 1 gives
    // 1.5.
    if (d.point <= 0) {
        out += "0.";
        append_zeros(out, -d.point);
        out.append(d.digits, d.digits + d.count);
    } else if (d.point >= d.count) {
        out.append(d.digits, d.digits + d.count);
        append_zeros(out, d.point - d.count);
        if (min_fraction) out += ".0";
    } else {
        out.append(d.digits, d.digits + d.point);
        out.push_back('.');
        out.append(d.digits + d.point, d.digits + d.count);
    }
}

bool append_special(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
    } else {
        return false;
    }
    return true;
}

}  // namespace

void append_float_json(std::string& out, double value) {
    // signbit also sees the sign of negative zero, which `value < 0` would miss, so -0.0 keeps its
    // minus.
    if (std::signbit(value)) out.push_back('-');
    if (value == 0) {
        out += "0.0";
        return;
    }
    Digits d = shortest_digits(value);
    // 1e-5 has point -4 and 1e15 has point 16, so both stay plain; 1e-6 (point -5) and 1e16 (point
    // 17) take the exponent form.
    if (d.point > -5 && d.point <= 16) {
        append_plain_form(out, d, true);
    } else {
        append_exponent_form(out, d);
    }
}

void append_float_debug(std::string& out, double value) {
    if (append_special(out, value)) return;
    if (std::signbit(value)) out.push_back('-');
    if (value == 0) {
        out += "0.0";
        return;
    }
    Digits d = shortest_digits(value);
    double magnitude = std::fabs(value);
    if (magnitude >= 1e-4 && magnitude < 1e16) {
        append_plain_form(out, d, true);
    } else {
        append_exponent_form(out, d);
    }
}

std::string float_plain(double value) {
    std::string out;
    if (append_special(out, value)) return out;
    if (std::signbit(value)) out.push_back('-');
    if (value == 0) {
        out.push_back('0');
        return out;
    }
    append_plain_form(out, shortest_digits(value), false);
    return out;
}

}  // namespace codec::json
