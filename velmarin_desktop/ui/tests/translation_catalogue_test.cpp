#include "velmarin/translation_catalogue.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "velmarin/ui_texts.h"
#include "velmarin_desktop/current_language.h"
#include "velmarin_desktop/model_catalogue.h"
#include "velmarin_desktop/text_lookup.h"

namespace velmarin {
namespace {

using velmarin_desktop::ScopedLanguage;

// The English rows as they were taken, once, from the catalogue's definition: key TAB text.
std::vector<std::pair<std::string, std::string>> reference_rows() {
    std::ifstream in(VELMARIN_SOURCE_DIR "/velmarin_desktop/ui/tests/fixtures/ui_texts_en.tsv");
    std::vector<std::pair<std::string, std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::size_t tab = line.find('\t');
        rows.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return rows;
}

TEST(UiCatalogue, EnglishTableHoldsExactlyTheReferenceRows) {
    auto rows = reference_rows();
    ASSERT_EQ(rows.size(), 446u);
    const velmarin_desktop::CatalogueLocale* english = nullptr;
    for (const auto& locale : ui_catalogue_tables()) {
        if (locale.code == "en") english = &locale;
    }
    ASSERT_NE(english, nullptr);
    ASSERT_EQ(english->entries.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(english->entries[i].key, rows[i].first);
        EXPECT_EQ(english->entries[i].text, rows[i].second) << rows[i].first;
        EXPECT_EQ(ui_translate_in("en", rows[i].first), rows[i].second);
    }
}

TEST(UiCatalogue, EveryLocaleAnswersEveryOwnKeyItself) {
    auto rows = reference_rows();
    for (const auto& locale : ui_catalogue_tables()) {
        for (const auto& [key, text] : rows) {
            EXPECT_TRUE(ui_translate_in(locale.code, key)) << locale.code << " " << key;
        }
    }
}

TEST(UiCatalogue, IsKeptApartFromTheModelCatalogue) {
    ScopedLanguage english("en");
    EXPECT_EQ(translate("settings.electrum.custom"), "Custom server");
    EXPECT_EQ(velmarin_desktop::translate("settings.electrum.custom"), "Custom");
    EXPECT_EQ(try_translate("en", "common.swap_failed"), std::nullopt);  // a model key
    EXPECT_EQ(velmarin_desktop::try_translate("en", "app.menu.quit"), std::nullopt);
    EXPECT_EQ(translate("app.menu.quit"), "Quit Velmarin");
}

TEST(UiCatalogue, TextForDisplayFallsBackAndFills) {
    for (const char* code : {"zh-TW", "en-x-test", "", "pt-PT", "DE"}) {
        ScopedLanguage language(code);
        EXPECT_EQ(texts::common::saved_to({.file = "/home/u/a.csv"}), "Saved to /home/u/a.csv");
    }
    ScopedLanguage english("en");
    EXPECT_EQ(translate("no.such.key", {{"file", "x"}}), "no.such.key");
    // A value for one placeholder leaves the other as written.
    EXPECT_EQ(translate("send.hint.balance", {{"balance", "1.5"}}), "Balance: 1.5 %{ticker}");
}

TEST(UiCatalogue, IsBuiltApartOnItsOwnFirstUse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            velmarin_desktop::translate("common.wallet_closed");
            bool model_only = velmarin_desktop::TRANSLATION_CATALOGUE.built() &&
                              !UI_TRANSLATION_CATALOGUE.built();
            translate("app.menu.quit");
            std::exit(model_only && UI_TRANSLATION_CATALOGUE.built() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            translate("app.menu.quit");
            std::exit(!velmarin_desktop::TRANSLATION_CATALOGUE.built() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(UiCatalogue, TransactionCountsChooseTheirFormByTheTotal) {
    ScopedLanguage english("en");
    auto count = [](std::int64_t listed, std::int64_t total) {
        bool one = velmarin_desktop::plural_is_one(total);
        if (listed == total) {
            return one ? texts::transactions::count::one({.total = total})
                       : texts::transactions::count::other({.total = total});
        }
        return one ? texts::transactions::count::filtered_one({.listed = listed, .total = total})
                   : texts::transactions::count::filtered_other({.listed = listed, .total = total});
    };
    EXPECT_EQ(count(1, 1), "1 transaction");
    EXPECT_EQ(count(0, 0), "0 transactions");
    EXPECT_EQ(count(2, 2), "2 transactions");
    EXPECT_EQ(count(1, 5), "1 of 5 transactions");
    EXPECT_EQ(count(0, 1), "0 of 1 transaction");
}

}  // namespace
}  // namespace velmarin
