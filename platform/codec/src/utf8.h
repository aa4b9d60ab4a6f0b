// UTF-8 well-formedness, shared by the codecs whose text strings must hold UTF-8, and the few
// character-level operations on such text that messages shown to users need.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace codec {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view text);

// The length of the well-formed sequence (one character) that starts `text`: 1 to 4, or 0 when
// `text` is empty or starts with an ill-formed sequence.
std::size_t utf8_sequence_length(std::string_view text);

// `text` as well-formed UTF-8: each maximal part of an ill-formed sequence becomes one U+FFFD,
// as the Unicode standard recommends (so "\xE2\x82" is one replacement, "\xFF\xFF" two).
std::string to_utf8_lossy(std::string_view text);

// The length of the character of the Unicode White_Space property that starts `text` (1 to 3
// bytes), or 0 when `text` is empty or starts with anything else (an ill-formed byte included).
// Trimming, word splitting and every other white space rule of the program use this one set.
std::size_t white_space_length(std::string_view text);

// Well-formed `text` without the characters of the Unicode White_Space property at its ends.
std::string_view trim_white_space(std::string_view text);
// The same at its end only.
std::string_view trim_white_space_end(std::string_view text);

// The first `count` characters (code points) of well-formed `text`, or all of it.
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace codec
