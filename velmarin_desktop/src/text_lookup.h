// The lookup with fallback that both text catalogues use: the locale itself, then its parent
// locales, then English.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velmarin_desktop/placeholders.h"
#include "velmarin_desktop/translation_store.h"

namespace velmarin_desktop {

// The locale tried after a locale and all its parents.
inline constexpr std::string_view kFallbackLocale = "en";

// The parent of a locale code: the part before its last "-", with every trailing "-x" removed
// (private-use tags such as de-x-priv lead to de). Letter case is kept, "-X" stays. Nothing when
// the code holds no "-". Parents are only ever shortened: zh never leads to zh-CN.
constexpr std::optional<std::string_view> parent_locale(std::string_view code) {
    std::size_t cut = code.rfind('-');
    if (cut == std::string_view::npos) return std::nullopt;
    std::string_view parent = code.substr(0, cut);
    while (parent.ends_with("-x")) parent.remove_suffix(2);
    return parent;
}

// The first text that `one_locale(code, key)` gives for `locale`, then each parent in turn, then
// "en" (also when `locale` is "en" itself), or nothing. `one_locale` is the catalogue's
// one-locale step: (std::string_view code, std::string_view key) -> std::optional<string_view>.
template <class OneLocale>
std::optional<std::string_view> lookup_with_fallback(std::string_view locale, std::string_view key,
                                                     OneLocale&& one_locale) {
    if (auto text = one_locale(locale, key)) return text;
    std::optional<std::string_view> code = locale;
    while ((code = parent_locale(*code))) {
        if (auto text = one_locale(*code, key)) return text;
    }
    return one_locale(kFallbackLocale, key);
}

// lookup_with_fallback over one store.
std::optional<std::string_view> try_translate_in(const TranslationStore& store,
                                                 std::string_view locale, std::string_view key);

// A finished user text from one store: the key's text in the current language (read now), or the
// key itself when no locale on the way has it, with the placeholders filled from `values`.
std::string translate_in(const TranslationStore& store, std::string_view key,
                         std::span<const Placeholder> values);

// The plural rule of both catalogues, the same in every language: a count-dependent text uses the
// key ending in ".one" exactly when the count is 1 and the key ending in ".other" for any other
// count, 0 included.
constexpr bool plural_is_one(std::int64_t count) { return count == 1; }

}  // namespace velmarin_desktop
