/*
 * Puts the generated text tables behind one store that is built when first needed, and answers the
 * UI lookups from it. Exact lookups ask the store itself, while the others pass it to the shared
 * functions that handle fallback and placeholders.
 */
#include "velmarin_desktop/ui/src/translation_catalogue.h"

#include "platform/ui_kit/src/kit_texts.h"
#include "platform/ui_kit/src/qt/kit_translator.h"
#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/src/text_lookup.h"

namespace velmarin {

std::unique_ptr<velmarin_desktop::TranslationStore> translation_catalogue() {
    return std::make_unique<velmarin_desktop::TranslationStore>(
        velmarin_desktop::build_store(ui_catalogue_tables()));
}

// Needs no code to run at start-up: constinit makes the slot ready before dynamic initialisers, so
// even a lookup from one of those finds it.
constinit velmarin_desktop::CatalogueSlot UI_TRANSLATION_CATALOGUE{&translation_catalogue};

std::optional<std::string_view> ui_translate_in(std::string_view locale, std::string_view key) {
    return UI_TRANSLATION_CATALOGUE.get().text(locale, key);
}

std::optional<std::string_view> try_translate(std::string_view locale, std::string_view key) {
    return velmarin_desktop::try_translate_in(UI_TRANSLATION_CATALOGUE.get(), locale, key);
}

std::string translate(std::string_view key, std::span<const velmarin_desktop::Placeholder> values) {
    return velmarin_desktop::translate_in(UI_TRANSLATION_CATALOGUE.get(), key, values);
}

void hand_catalogue_to_kit() {
    // Called for its effect, with the result dropped: the store is built here at set-up.
    UI_TRANSLATION_CATALOGUE.get();
    ui_kit::texts::set_extension(&ui_translate_in);
    ui_kit::qt::install_translator();
    ui_kit::qt::set_language(velmarin_desktop::current_language());
}

}  // namespace velmarin
