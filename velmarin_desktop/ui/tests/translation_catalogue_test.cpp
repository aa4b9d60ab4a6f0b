/*
 * Checks the interface's text catalogue: its stored rows against a reference file, its lookups by
 * key, the generated functions that fill placeholders, and the moment the tables are built.
 * Lookups that name no locale depend on the current language, so tests that compare their text
 * first hold a ScopedLanguage. Whether a catalogue is built is state of the whole process, so that
 * check runs in child processes and reports through their exit codes.
 */
#include "velmarin_desktop/ui/src/translation_catalogue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "generated/velmarin_desktop/ui/ui_texts.h"
#include "testing/support/catalogue_reference/src/reference_rows.h"
#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/src/model_catalogue.h"
#include "velmarin_desktop/src/text_lookup.h"

namespace velmarin {
namespace {

using velmarin_desktop::ScopedLanguage;

// Adjacent literals are joined at compile time, so VELMARIN_SOURCE_DIR must expand to a string
// literal.
constexpr const char* kReference =
    VELMARIN_SOURCE_DIR "/velmarin_desktop/ui/tests/fixtures/ui_texts_en.tsv";

// The English rows as they were taken, once, from the catalogue's definition.
std::vector<std::string> reference_keys() {
    return catalogue_reference::reference_keys(kReference);
}

TEST(UiCatalogue, EnglishTableHoldsExactlyTheReferenceRows) {
    EXPECT_EQ(catalogue_reference::table_differences(ui_catalogue_tables(), "en", kReference),
              std::vector<std::string>{});
    // Pins the size as well, so rows dropped from table and reference together still fail.
    EXPECT_EQ(reference_keys().size(), 446u);
}

TEST(UiCatalogue, EveryLocaleAnswersEveryOwnKeyItself) {
    std::vector<std::string> keys = reference_keys();
    for (const auto& locale : ui_catalogue_tables()) {
        for (const std::string& key : keys) {
            // Asks for an answer of any wording; a failure names the locale and key that lack one.
            EXPECT_TRUE(ui_translate_in(locale.code, key)) << locale.code << " " << key;
        }
    }
}

TEST(UiCatalogue, IsKeptApartFromTheModelCatalogue) {
    ScopedLanguage english("en");
    // Both catalogues hold this key with different texts, so a lookup that reached the wrong one
    // would show.
    EXPECT_EQ(translate("settings.electrum.custom"), "Custom server");
    EXPECT_EQ(velmarin_desktop::translate("settings.electrum.custom"), "Custom");
    EXPECT_EQ(try_translate("en", "common.swap_failed"), std::nullopt);  // a model key
    EXPECT_EQ(velmarin_desktop::try_translate("en", "app.menu.quit"), std::nullopt);
    EXPECT_EQ(translate("app.menu.quit"), "Quit Velmarin");
}

TEST(UiCatalogue, TextForDisplayFallsBackAndFills) {
    // All five codes must end in English, even "DE": the upper-case code does not select German.
    for (const char* code : {"zh-TW", "en-x-test", "", "pt-PT", "DE"}) {
        ScopedLanguage language(code);
        EXPECT_EQ(texts::common::saved_to({.file = "/home/u/a.csv"}), "Saved to /home/u/a.csv");
    }
    ScopedLanguage english("en");
    // An unknown key comes back as its own text, and the value passed with it is ignored.
    EXPECT_EQ(translate("no.such.key", {{"file", "x"}}), "no.such.key");
    // A value for one placeholder leaves the other as written.
    EXPECT_EQ(translate("send.hint.balance", {{"balance", "1.5"}}), "Balance: 1.5 %{ticker}");
}

TEST(UiCatalogue, IsBuiltApartOnItsOwnFirstUse) {
    // This style runs the test binary afresh for each child, so catalogues built by earlier tests
    // do not count as built there.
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
    // Needs a second process, because the first child has already built the model catalogue.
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
        // The total picks the form, not the listed number: 1 of 5 takes the plural, 0 of 1 the
        // singular.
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
