// The lookup with fallback that both text catalogues use: the locale itself, then its parent
// locales, then English.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/src/locale_code.h"
#include "velmarin_desktop/src/placeholders.h"
#include "velmarin_desktop/src/translation_store.h"

namespace velmarin_desktop {

// The locale tried after a locale and all its parents.
inline constexpr std::string_view kFallbackLocale = base::kFallbackLocale;

// The component kit falls back the same way, so both live in platform/base.
using base::lookup_with_fallback;
using base::parent_locale;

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
constexpr bool plural_is_one(std::int64_t count) {
    return count == 1;
}

}  // namespace velmarin_desktop
