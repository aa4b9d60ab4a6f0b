#include "velmarin_desktop/src/text_lookup.h"

#include "velmarin_desktop/src/current_language.h"

namespace velmarin_desktop {

std::optional<std::string_view> try_translate_in(const TranslationStore& store,
                                                 std::string_view locale, std::string_view key) {
    return lookup_with_fallback(locale, key, [&](std::string_view code, std::string_view k) {
        return store.text(code, k);
    });
}

std::string translate_in(const TranslationStore& store, std::string_view key,
                         std::span<const Placeholder> values) {
    std::string_view language = current_language();
    return fill_placeholders(try_translate_in(store, language, key).value_or(key), values);
}

}  // namespace velmarin_desktop
