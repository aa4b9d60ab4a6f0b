// Text forms used in log lines and error texts: the quoted debug form of a text or a path,
// trimming and splitting at Unicode white space, and lower case for searches and sorting.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// The pieces of `text` between runs of Unicode white space (the set that `trim` cuts), without
// empty ones; bytes that are not UTF-8 belong to the pieces.
std::vector<std::string_view> words(std::string_view text);

// `text` in lower case by the simple Unicode case mapping of the C library utf8proc: one code
// point to one, without the rules that depend on context or language ("İ" becomes "i", a final
// "Σ" becomes "σ"). Bytes that are not UTF-8 are kept as they are. Searches and case-blind sorts
// all use this one mapping, so that what a search finds and how a list sorts agree.
std::string lower_case(std::string_view text);

}  // namespace velmarin_desktop::text
