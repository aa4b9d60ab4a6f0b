// Locale codes as the text catalogues and the component kit read them when a text is missing.
#pragma once

#include <optional>
#include <string_view>

namespace base {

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

// The locale tried after a locale and all its parents.
inline constexpr std::string_view kFallbackLocale = "en";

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

}  // namespace base
