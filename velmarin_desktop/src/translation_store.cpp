#include "velmarin_desktop/src/translation_store.h"

namespace velmarin_desktop {

void TranslationStore::add(const CatalogueLocale& locale) {
    auto [it, inserted] = tables_.try_emplace(locale.code);
    if (!inserted) return;
    codes_.push_back(locale.code);
    Table& table = it->second;
    table.reserve(locale.entries.size());
    for (const CatalogueEntry& entry : locale.entries) table.try_emplace(entry.key, entry.text);
}

std::optional<std::string_view> TranslationStore::text(std::string_view code,
                                                       std::string_view key) const {
    auto table = tables_.find(code);
    if (table == tables_.end()) return std::nullopt;
    auto row = table->second.find(key);
    if (row == table->second.end()) return std::nullopt;
    return row->second;
}

TranslationStore build_store(std::span<const CatalogueLocale> locales) {
    TranslationStore store;
    for (const CatalogueLocale& locale : locales) store.add(locale);
    return store;
}

}  // namespace velmarin_desktop
