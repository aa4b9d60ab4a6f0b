// Text forms used in log lines and error texts: the quoted debug form of a text or a path, and
// trimming of Unicode white space.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmarin_desktop::text {

// The text in double quotes with `"` and `\` escaped, \n \r \t \0 as such, other control
// characters as \u{XX} and bytes that are not valid UTF-8 as \xNN; everything else is kept.
std::string debug_quoted(std::string_view text);

// The path's bytes in the same quoted form.
std::string debug_quoted(const std::filesystem::path& path);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_utf8(std::string_view text);

// `text` without the Unicode white space (the White_Space property) at its ends.
std::string_view trim(std::string_view text);

// `text` without the Unicode white space at its end.
std::string_view trim_end(std::string_view text);

}  // namespace velmarin_desktop::text
