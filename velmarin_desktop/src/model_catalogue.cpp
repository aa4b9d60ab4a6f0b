/*
 * Binds the general catalogue lookups to one process-wide slot; the three functions differ in how
 * far they fall back before giving up.
 */
#include "velmarin_desktop/src/model_catalogue.h"

#include "velmarin_desktop/src/text_lookup.h"

namespace velmarin_desktop {

std::unique_ptr<TranslationStore> translation_catalogue() {
    return std::make_unique<TranslationStore>(build_store(model_catalogue_tables()));
}

// Constant initialisation stores only the builder's address, so a lookup made from another file's
// static initialiser already finds a usable slot.
constinit CatalogueSlot TRANSLATION_CATALOGUE{&translation_catalogue};

std::optional<std::string_view> backend_translate(std::string_view locale, std::string_view key) {
    return TRANSLATION_CATALOGUE.get().text(locale, key);
}

std::optional<std::string_view> try_translate(std::string_view locale, std::string_view key) {
    return try_translate_in(TRANSLATION_CATALOGUE.get(), locale, key);
}

std::string translate(std::string_view key, std::span<const Placeholder> values) {
    return translate_in(TRANSLATION_CATALOGUE.get(), key, values);
}

}  // namespace velmarin_desktop
