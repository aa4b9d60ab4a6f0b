/*
 * Checks the model's text catalogue at two levels: backend_translate looks in the table of the
 * exact locale code it is given, while try_translate, translate and the texts:: accessors go on to
 * a related locale or to English. The English table is compared with a stored list of rows, and
 * the other locales are checked for the same keys. Tests of the accessors first set the current
 * language with a ScopedLanguage, which holds for its block. The catalogue is one object for the
 * whole process, built at its first use, so the test of that build runs in a process of its own.
 */
#include "velmarin_desktop/src/model_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "generated/velmarin_desktop/model_texts.h"
#include "testing/support/catalogue_reference/src/reference_rows.h"
#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/src/i18n.h"
#include "velmarin_desktop/src/text_lookup.h"

namespace velmarin_desktop {
namespace {

constexpr const char* kReference =
    VELMARIN_SOURCE_DIR "/velmarin_desktop/tests/fixtures/model_texts_en.tsv";

// The English rows as they were taken, once, from the catalogue's definition.
std::vector<std::string> reference_keys() {
    return catalogue_reference::reference_keys(kReference);
}

TEST(ModelCatalogue, EnglishTableHoldsExactlyTheReferenceRows) {
    // Comparing with an empty list, instead of asking whether it is empty, makes a failure print
    // the rows that differ.
    EXPECT_EQ(catalogue_reference::table_differences(model_catalogue_tables(), "en", kReference),
              std::vector<std::string>{});
    // A row dropped from both the table and the fixture would leave no difference, so the number
    // of rows is pinned as well.
    EXPECT_EQ(reference_keys().size(), 264u);
}

TEST(ModelCatalogue, EveryLocaleAnswersEveryKeyItself) {
    std::vector<std::string> keys = reference_keys();
    // The empty string sorts before every real code, so the first locale passes; the strict
    // comparison then fails on a repeated code too.
    std::string previous;
    for (const CatalogueLocale& locale : model_catalogue_tables()) {
        EXPECT_LT(previous, locale.code);  // ascending codes, each once
        previous = locale.code;
        for (const std::string& key : keys) {
            // This lookup has no fallback, so a key missing from one locale fails here and is not
            // hidden by its English text.
            EXPECT_TRUE(backend_translate(locale.code, key)) << locale.code << " " << key;
        }
    }
}

TEST(ModelCatalogue, SpeaksEachTranslatedLocaleAndItsRegions) {
    std::vector<std::string> languages = i18n::languages();
    for (const char* code : {"de", "es", "fr", "pt-BR", "sv"}) {
        EXPECT_NE(std::find(languages.begin(), languages.end(), code), languages.end()) << code;
    }
    struct Case {
        const char* language;
        const char* text;
    };
    // de-CH and sv-FI are answered with the texts of de and sv, and pt-PT ends at English. The
    // French text has a no-break space before the colon, so an ordinary space there would not
    // match.
    const Case cases[] = {
        {"de", "Verbindung nicht möglich: timeout"},
        {"de-CH", "Verbindung nicht möglich: timeout"},
        {"fr", "connexion impossible\u00a0: timeout"},
        {"pt-BR", "não é possível conectar: timeout"},
        {"pt-PT", "can't connect: timeout"},  // never the sibling pt-BR
        {"sv-FI", "det går inte att ansluta: timeout"},
    };
    for (const Case& c : cases) {
        ScopedLanguage language(c.language);
        EXPECT_EQ(texts::settings::electrum::unreachable({.err = "timeout"}), c.text) << c.language;
    }
    EXPECT_EQ(i18n::name("pt-BR"), "Português (Brasil)");
    EXPECT_EQ(i18n::name("es-MX"), "Español");
}

TEST(ModelCatalogue, MatchesCodesAndKeysExactly) {
    EXPECT_EQ(backend_translate("en", "language.name"), "English");
    EXPECT_EQ(backend_translate("EN", "language.name"), std::nullopt);
    EXPECT_EQ(backend_translate("en", "Language.name"), std::nullopt);
    EXPECT_EQ(backend_translate("en", ""), std::nullopt);
    EXPECT_EQ(backend_translate("", "language.name"), std::nullopt);
    // The same arguments found nothing one line above: the step to English belongs to
    // try_translate.
    EXPECT_EQ(try_translate("", "language.name"), "English");
    EXPECT_EQ(try_translate("en", "app.menu.quit"), std::nullopt);  // a key of the UI's catalogue
    EXPECT_EQ(backend_translate("en", "settings.electrum.custom"), "Custom");
}

TEST(ModelCatalogue, AccessorsFillTheirNamedPlaceholders) {
    ScopedLanguage english("en");
    struct Case {
        std::string text;
        std::string expected;
    };
    // The ticker case uses one value in two places, so every occurrence has to be filled, and 5000
    // must come out without a thousands separator.
    const Case cases[] = {
        {texts::common::wallet_closed(), "the wallet is closed"},
        {texts::common::save_failed({.file = "/home/u/tx.csv", .err = "disk full"}),
         "Saving /home/u/tx.csv failed: disk full"},
        {texts::common::fee_rate_too_high({.max = 5000}),
         "the fee rate must be at most 5000 sat/vB"},
        {texts::send::error::deduct_fee_no_output({.ticker = "LBTC"}),
         "add a LBTC output first, the fee can be deducted only from LBTC"},
        {texts::tx::status::in_block_confs({.height = 100, .confs = 1, .needed = 2}),
         "In block 100, 1 of 2 confirmations"},
        {texts::settings::electrum::default_(), "Default"},
        // A value is inserted as it is, never read as a placeholder or as markup.
        {texts::common::swap_failed({.err = "%{err} <b>x</b>"}), "swap failed: %{err} <b>x</b>"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(ModelCatalogue, PluralPairsTakeOneExactlyForACountOfOne) {
    ScopedLanguage english("en");
    // The caller chooses the form. one() takes no count because its text spells it out, so it may
    // be used for 1 alone; 0 and 21 both go to other().
    auto wrong_pin = [](std::int64_t left) {
        return plural_is_one(left) ? texts::pin::wrong_pin::one()
                                   : texts::pin::wrong_pin::other({.attempts_left = left});
    };
    EXPECT_EQ(wrong_pin(1), "wrong PIN, one attempt left");
    EXPECT_EQ(wrong_pin(0), "wrong PIN, 0 attempts left");
    EXPECT_EQ(wrong_pin(2), "wrong PIN, 2 attempts left");
    EXPECT_EQ(wrong_pin(21), "wrong PIN, 21 attempts left");
    EXPECT_EQ(texts::notify::balance::one({.balance = "1 LBTC"}), "Balance: 1 LBTC");
    EXPECT_EQ(texts::notify::balance::other({.balances = "1 LBTC, 2 USDt"}),
              "Balances: 1 LBTC, 2 USDt");
}

TEST(ModelCatalogue, MissingKeysAndValuesStayVisible) {
    ScopedLanguage english("en");
    EXPECT_EQ(translate("common.swap_faild", {{"err", "x"}}), "common.swap_faild");
    // Values are matched by name: "error" does not fill %{err}, and the placeholder stays in the
    // text.
    EXPECT_EQ(translate("common.swap_failed", {{"error", "x"}}), "swap failed: %{err}");
    EXPECT_EQ(translate("common.swap_failed"), "swap failed: %{err}");
}

TEST(ModelCatalogue, LocalesWithoutTablesGetEnglishTexts) {
    // Unknown languages, a code in the wrong case, a private-use suffix and the empty code must
    // all end at English.
    for (const char* code : {"zh-Hant-TW", "DE", "it-CH", "pt-PT", "", "en-x-priv", "zh-TW"}) {
        ScopedLanguage language(code);
        std::vector<std::string> names;
        for (std::string_view key : kFeePresetKeys) names.push_back(translate(key));
        EXPECT_EQ(names, (std::vector<std::string>{"Fast", "Normal", "Slow"})) << code;
        EXPECT_EQ(texts::ostrelle::expected::other({.minutes = 3}), "about 3 minutes");
    }
}

TEST(ModelCatalogue, IsBuiltOnFirstUseOnceForRacingThreads) {
    // This style starts the test program afresh for the child, so texts looked up by earlier tests
    // can't have built the catalogue already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only if the catalogue was unbuilt before, is built after, and gave
    // all four threads the same text address; a second build would have put the text elsewhere.
    EXPECT_EXIT(
        {
            bool unbuilt = !TRANSLATION_CATALOGUE.built();
            std::latch start(4);
            std::vector<std::optional<std::string_view>> seen(4);
            std::vector<std::thread> threads;
            for (int i = 0; i < 4; ++i) {
                // i is copied because the loop goes on changing it. Each thread writes its own
                // slot of seen, so no lock is needed.
                threads.emplace_back([&, i] {
                    // Holds each thread until the fourth has arrived, so that the first lookups
                    // collide.
                    start.arrive_and_wait();
                    seen[i] = try_translate("fr", "common.wallet_closed");
                });
            }
            for (std::thread& thread : threads) thread.join();
            bool same = true;
            for (const auto& text : seen) same = same && text && text->data() == seen[0]->data();
            std::exit(unbuilt && same && TRANSLATION_CATALOGUE.built() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmarin_desktop
