// How the codecs show scalars inside their diagnostic texts and error messages.
#pragma once

#include <string>
#include <string_view>

namespace codec {

// The shortest text that reads back as `value`, always with a fraction or an exponent part so
// that it never looks like an integer: "1.0", "1.5", "1.0e+300", "5.960464477539063e-08";
// "Infinity", "-Infinity" and "NaN" for the values without digits.
std::string display_float(double value);
// The same for a 32-bit float: the shortest text that reads back as that float ("1.1", not the
// digits of its widened double).
std::string display_float(float value);

// `text` between double quotes, with '"', '\\' and control characters escaped; bytes that are
// not valid UTF-8 are shown as \xNN.
std::string quoted(std::string_view text);

}  // namespace codec
