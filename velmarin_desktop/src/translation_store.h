// A text catalogue in memory: per locale, a table from text key to text. Keys, texts and codes are
// the program's own constant strings; the store refers to them and copies none.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmarin_desktop {

// One row of a generated catalogue table.
struct CatalogueEntry {
    std::string_view key;
    std::string_view text;
};

// One locale's generated table, its rows in ascending key order.
struct CatalogueLocale {
    std::string_view code;
    std::span<const CatalogueEntry> entries;
};

class TranslationStore {
public:
    // Adds one locale's table, sized for its rows before they go in. A code added twice keeps its
    // first table; a key listed twice keeps its first text (the generator refuses both).
    void add(const CatalogueLocale& locale);

    // The text of exactly this locale and key (byte-wise, letter case included), or nothing when
    // the store has no such locale or the locale no such key. Never fails.
    std::optional<std::string_view> text(std::string_view code, std::string_view key) const;

    // The codes held, each once, in the order they were added.
    const std::vector<std::string_view>& locales() const { return codes_; }

private:
    using Table = std::unordered_map<std::string_view, std::string_view>;
    std::unordered_map<std::string_view, Table> tables_;
    std::vector<std::string_view> codes_;
};

// A store holding every given locale, in the given order.
TranslationStore build_store(std::span<const CatalogueLocale> locales);

}  // namespace velmarin_desktop
