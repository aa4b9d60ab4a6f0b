// The core's language module: which languages the application speaks, their display names, the
// current language, and matching of outside language texts (system locales, stored settings) to
// a supported language.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin_desktop::i18n {

// Logs "language: <code>" at debug level, then makes `code` the current language of the whole
// process, unchanged and unchecked (a code without a table falls back to English texts).
void set(std::string_view code);

// The display name of a language in that language: the model catalogue's "language.name" for
// `code`, its parents or "en" (so "English" for an unknown code), unfilled; never the current
// language's.
std::string name(std::string_view code);

// The supported languages, the model catalogue's locales: "en" first, the others in ascending
// byte order. A new list on every call. Builds the catalogue on its first use.
std::vector<std::string> languages();

// The language list made of `codes`: sorted by unsigned bytes, then the code "en" (exactly those
// two bytes) moved to the front; nothing is dropped or merged.
std::vector<std::string> language_list(std::span<const std::string_view> codes);

// The first language of `list` that equals `code` ignoring the case of ASCII letters, as the list
// spells it. No trimming, no "_" conversion, no prefix match: en-US gives nothing.
std::optional<std::string> find(std::string_view code, std::span<const std::string> list);
std::optional<std::string> find(std::string_view code);  // over languages()

// The language of `list` that an operating-system locale text (de_DE.UTF-8@euro, pt_BR, zh-Hans-CN)
// names: the text without code set and modifier, with "_" read as "-", tried whole and then
// shortened part by part; else the first language whose part before "-" matches the text's, except
// that Traditional Chinese (zh with a tw, hk, mo or hant part) never maps to zh-CN. Nothing when no
// language fits. Never fails and logs nothing.
std::optional<std::string> from_locale(std::string_view locale, std::span<const std::string> list);
std::optional<std::string> from_locale(std::string_view locale);  // over languages()

}  // namespace velmarin_desktop::i18n
