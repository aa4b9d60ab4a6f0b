/*
 * Checks the order in which locale codes are tried for a text, and what comes back when none of
 * them has it. Two tests hand `lookup_with_fallback` a recording step, so they can compare both
 * the result and the exact sequence of codes asked for. The last test builds a real store from two
 * small tables and goes through the translate calls, with a placeholder and with an unknown key.
 */
#include "velmarin_desktop/src/text_lookup.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace velmarin_desktop {
namespace {

// A one-locale step over a toy table that records every code it is asked for.
struct RecordingStore {
    std::map<std::pair<std::string, std::string>, std::string> texts;
    std::vector<std::string> asked;

    // The code is recorded before the search, so misses show up in `asked` as well. The returned
    // view points into `texts` and holds only while that entry is left alone.
    std::optional<std::string_view> operator()(std::string_view code, std::string_view key) {
        asked.emplace_back(code);
        auto it = texts.find({std::string(code), std::string(key)});
        if (it == texts.end()) return std::nullopt;
        return it->second;
    }
};

TEST(LookupWithFallback, TriesTheLocaleItsParentsThenEnglish) {
    struct Case {
        std::string locale;
        std::vector<std::string> asked;
    };
    // Each step cuts at the last hyphen, then drops a trailing "-x": "de-x-x-1" becomes "de-x-x"
    // and at once "de". English is asked last even if the chain has already reached it, hence "en"
    // twice.
    const Case cases[] = {
        {"pt-BR", {"pt-BR", "pt", "en"}},
        {"de-AT", {"de-AT", "de", "en"}},
        {"zh-Hant-TW", {"zh-Hant-TW", "zh-Hant", "zh", "en"}},
        {"en-x-priv", {"en-x-priv", "en", "en"}},
        {"de-x-priv", {"de-x-priv", "de", "en"}},
        {"de-x-x-1", {"de-x-x-1", "de", "en"}},
        {"de-X-1", {"de-X-1", "de-X", "de", "en"}},  // only "-x" in small letters goes
        {"de--x", {"de--x", "de-", "de", "en"}},
        {"-x", {"-x", "", "en"}},
        {"de", {"de", "en"}},
        {"DE", {"DE", "en"}},
        {"", {"", "en"}},
        {"en", {"en", "en"}},
        {"zh-TW", {"zh-TW", "zh", "en"}},
    };
    for (const Case& c : cases) {
        RecordingStore store;
        EXPECT_EQ(lookup_with_fallback(c.locale, "common.swap_failed", store), std::nullopt);
        EXPECT_EQ(store.asked, c.asked) << c.locale;
    }
}

TEST(LookupWithFallback, EndsAtTheFirstLocaleThatHasTheKey) {
    RecordingStore store;
    store.texts = {{{"de", "k"}, "Deutsch"},
                   {{"en", "k"}, "English"},
                   {{"pt-BR", "k"}, "Brasil"},
                   {{"zh-CN", "k"}, "简体"}};
    struct Case {
        std::string locale;
        std::optional<std::string_view> text;
        std::vector<std::string> asked;
    };
    // "DE" is looked up as written, so it misses the "de" entry and ends at English.
    const Case cases[] = {
        {"de-CH", "Deutsch", {"de-CH", "de"}},
        {"pt-BR", "Brasil", {"pt-BR"}},
        {"pt-PT", "English", {"pt-PT", "pt", "en"}},  // never the sibling pt-BR
        {"zh-Hant-TW", "English", {"zh-Hant-TW", "zh-Hant", "zh", "en"}},
        {"DE", "English", {"DE", "en"}},
    };
    for (const Case& c : cases) {
        // The store is shared by the cases, so codes left from the last one would spoil the
        // comparison.
        store.asked.clear();
        EXPECT_EQ(lookup_with_fallback(c.locale, "k", store), c.text) << c.locale;
        EXPECT_EQ(store.asked, c.asked) << c.locale;
    }
    store.asked.clear();
    EXPECT_EQ(lookup_with_fallback("de", "missing", store), std::nullopt);
}

TEST(TranslateIn, FallsBackToTheKeyAndFillsPlaceholders) {
    const CatalogueEntry english[] = {{"common.swap_failed", "swap failed: %{err}"}};
    const CatalogueEntry french[] = {{"common.swap_failed", "échec de l’échange\u00a0: %{err}"}};
    TranslationStore store =
        build_store(std::vector<CatalogueLocale>{{"en", english}, {"fr", french}});
    const Placeholder err[] = {{"err", "request timeout"}};
    EXPECT_EQ(translate_in(store, "common.swap_failed", err), "swap failed: request timeout");
    EXPECT_EQ(translate_in(store, "common.no_such_key", err), "common.no_such_key");
    // The `try_` form leaves `%{err}` unfilled, and gives nothing for an unknown key where
    // `translate_in` gives the key itself.
    EXPECT_EQ(try_translate_in(store, "fr-CA", "common.swap_failed"),
              "échec de l’échange\u00a0: %{err}");
    EXPECT_EQ(try_translate_in(store, "en", "common.no_such_key"), std::nullopt);
}

}  // namespace
}  // namespace velmarin_desktop
