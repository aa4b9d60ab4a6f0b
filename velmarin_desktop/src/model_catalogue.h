// The model text catalogue: every text that the application core and its models hand to the
// user, in every locale, with the lookup the models use. The catalogue is compiled in from the
// data files under velmarin_desktop/texts/; generated/velmarin_desktop/model_texts.h has one
// accessor per key (velmarin_desktop::texts::...), which is how producers should name their texts.
#pragma once

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velmarin_desktop/src/catalogue_slot.h"
#include "velmarin_desktop/src/placeholders.h"
#include "velmarin_desktop/src/translation_store.h"

namespace velmarin_desktop {

// The generated tables, one per locale in ascending order of the codes.
std::span<const CatalogueLocale> model_catalogue_tables();

// Builds the model catalogue from the generated tables. Only the catalogue's slot calls it.
std::unique_ptr<TranslationStore> translation_catalogue();

// The model catalogue's slot: built on the first lookup or the first call for the language list.
extern constinit CatalogueSlot TRANSLATION_CATALOGUE;

// The text of exactly this locale and key, or nothing. No fallback.
std::optional<std::string_view> backend_translate(std::string_view locale, std::string_view key);

// The text of the key for the locale, its parents, then "en"; or nothing.
std::optional<std::string_view> try_translate(std::string_view locale, std::string_view key);

// A finished user text: the key's text in the current language (read now), or the key itself when
// no locale on the way has it, with the placeholders filled from `values`.
std::string translate(std::string_view key, std::span<const Placeholder> values = {});
inline std::string translate(std::string_view key, std::initializer_list<Placeholder> values) {
    return translate(key, std::span<const Placeholder>(values.begin(), values.size()));
}

// The names of the fee presets, as a list taken by the preset's position: fast, normal, slow.
inline constexpr std::array<std::string_view, 3> kFeePresetKeys = {
    "common.fee_preset.fast", "common.fee_preset.normal", "common.fee_preset.slow"};

}  // namespace velmarin_desktop
