// Text forms of 64-bit floating-point numbers, all built from the shortest digits that read back
// as the same value.
#pragma once

#include <string>

namespace codec::json {

// The form written into JSON: plain decimals for magnitudes from 1e-5 up to below 1e16, always with
// a fraction ("100.0", "0.00001"), exponent form outside that range ("1e16", "1.5e-7"). `value`
// must be finite; the writer turns other values into null before it gets here.
void append_float_json(std::string& out, double value);

// The form of debug texts: decimals with at least one fraction digit for 1e-4 <= |x| < 1e16 and
// zero ("1.0", "0.0001"), exponent form otherwise ("1e16", "1e-5"); "NaN", "inf", "-inf".
void append_float_debug(std::string& out, double value);

// Plain decimal notation without exponent and without a forced fraction ("1", "0.0000001",
// "100000000000000000000"); "NaN", "inf", "-inf". This is the form that texts about a value show.
std::string float_plain(double value);

}  // namespace codec::json
