// The UI text catalogue: every text the pages, the shell and the component kit show, in every
// locale, apart from the model's catalogue (a key may be in both with different texts). It is
// compiled in from velmarin_desktop/ui/texts/; generated/velmarin_desktop/ui/ui_texts.h has one
// accessor per key (velmarin::texts::...). The texts it gives are plain text: a widget must show
// them as such and never interpret markup, since placeholders carry server messages, tickers and
// wallet names.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velmarin_desktop/src/catalogue_slot.h"
#include "velmarin_desktop/src/placeholders.h"
#include "velmarin_desktop/src/translation_store.h"

namespace velmarin {

// The generated tables, one per locale in ascending order of the codes.
std::span<const velmarin_desktop::CatalogueLocale> ui_catalogue_tables();

// Builds the UI catalogue from the generated tables. Only the catalogue's slot calls it.
std::unique_ptr<velmarin_desktop::TranslationStore> translation_catalogue();

// The UI catalogue's slot, apart from the model catalogue's: built on the first UI lookup or when
// the shell hands the catalogue to the component kit.
extern constinit velmarin_desktop::CatalogueSlot UI_TRANSLATION_CATALOGUE;

// The text of exactly this locale and key, or nothing; what the component kit asks at each step
// of its own fallback.
std::optional<std::string_view> ui_translate_in(std::string_view locale, std::string_view key);

// Makes the catalogue the component kit's extension under the kit's namespace, installs the kit's
// translator of Qt's own texts and gives the kit the current language. The shell calls it once
// at set-up, after the application object exists; each language change then goes to the kit too
// (ui_kit::qt::set_language).
void hand_catalogue_to_kit();

// The text of the key for the locale, its parents, then "en"; or nothing.
std::optional<std::string_view> try_translate(std::string_view locale, std::string_view key);

// Text for display: the key's text in the current language (read now), or the key itself, with
// the placeholders filled from `values`.
std::string translate(std::string_view key,
                      std::span<const velmarin_desktop::Placeholder> values = {});
inline std::string translate(std::string_view key,
                             std::initializer_list<velmarin_desktop::Placeholder> values) {
    // Qualified: the model catalogue's translate takes the same arguments and is found through
    // the placeholders' namespace wherever both headers are included.
    return velmarin::translate(
        key, std::span<const velmarin_desktop::Placeholder>(values.begin(), values.size()));
}

}  // namespace velmarin
