// The UI catalogue in Russian, Ukrainian and Turkish: the PIN prompt composed with the model's
// purposes, the identical plural forms, and the kit's widget texts (from the catalogue in "uk"
// and "tr", from the kit's own table in "ru").
#include <gtest/gtest.h>

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <string>

#include "generated/velmarin_desktop/model_texts.h"
#include "generated/velmarin_desktop/ui/ui_texts.h"
#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/src/text_lookup.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"

namespace velmarin {
namespace {

using velmarin_desktop::ScopedLanguage;
namespace model_texts = velmarin_desktop::texts;

// A purpose phrase from the model's catalogue is inserted into the prompt of the UI's catalogue,
// so a wording change on either side can break a sentence here. The wallet name stays the same
// Cyrillic word in each case, the Turkish ones included, which shows that it is inserted
// unchanged.
TEST(RuUkTrUiTexts, PinPromptReadsAsOneSentenceWithEachPurpose) {
    struct Case {
        const char* locale;
        // A function rather than a string: the table is built before any ScopedLanguage of the
        // loop exists, so a stored text would be in whatever language was current then.
        std::string (*purpose)();
        const char* sentence;
    };
    const Case cases[] = {
        {"ru", model_texts::model::pin_purpose::sign_tx,
         "Введите PIN-код кошелька Сбережения, чтобы подписать транзакцию."},
        {"ru", model_texts::model::pin_purpose::sign_swap,
         "Введите PIN-код кошелька Сбережения, чтобы подписать обмен."},
        {"ru", model_texts::model::pin_purpose::sign_peg,
         "Введите PIN-код кошелька Сбережения, чтобы подписать peg-транзакцию."},
        {"ru", model_texts::settings::recovery_phrase::pin_purpose,
         "Введите PIN-код кошелька Сбережения, чтобы показать его фразу восстановления."},
        {"uk", model_texts::model::pin_purpose::sign_tx,
         "Введіть PIN гаманця Сбережения, щоб підписати транзакцію."},
        {"uk", model_texts::model::pin_purpose::sign_swap,
         "Введіть PIN гаманця Сбережения, щоб підписати обмін."},
        {"uk", model_texts::model::pin_purpose::sign_peg,
         "Введіть PIN гаманця Сбережения, щоб підписати peg-транзакцію."},
        {"uk", model_texts::settings::recovery_phrase::pin_purpose,
         "Введіть PIN гаманця Сбережения, щоб показати його фразу відновлення."},
        // Turkish names the purpose first.
        {"tr", model_texts::model::pin_purpose::sign_tx,
         "Lütfen işlemi imzalamak için Сбережения adlı cüzdanın PIN'ini girin."},
        {"tr", model_texts::model::pin_purpose::sign_swap,
         "Lütfen takası imzalamak için Сбережения adlı cüzdanın PIN'ini girin."},
        {"tr", model_texts::model::pin_purpose::sign_peg,
         "Lütfen peg işlemini imzalamak için Сбережения adlı cüzdanın PIN'ini girin."},
        {"tr", model_texts::settings::recovery_phrase::pin_purpose,
         "Lütfen kurtarma ifadesini göstermek için Сбережения adlı cüzdanın PIN'ini girin."},
    };
    for (const Case& c : cases) {
        // Must come before c.purpose() is called below, since both the phrase and the prompt are
        // looked up in the current language.
        ScopedLanguage language(c.locale);
        EXPECT_EQ(texts::pin::hint::enter({.wallet = "Сбережения", .purpose = c.purpose()}),
                  c.sentence)
            << c.locale;
    }
}

// The sentence is made in two steps, first the time phrase and then the text around it, both under
// the same ScopedLanguage.
TEST(RuUkTrUiTexts, DepositArrivalReadsWithEitherFormOfTheExpectedTime) {
    struct Case {
        const char* locale;
        int minutes;
        const char* sentence;
    };
    // 21 is the telling number for Russian, whose grammar counts it with 1. The singular phrase
    // here has no digits, so choosing it for 21 would announce one minute; the case expects "21
    // мин." instead.
    const Case cases[] = {
        {"ru", 1, "Обычно средства поступают примерно за минуту."},
        {"ru", 21, "Обычно средства поступают примерно за 21 мин."},
        {"uk", 1, "Звичайний час надходження: приблизно хвилина."},
        {"uk", 5, "Звичайний час надходження: приблизно 5 хв."},
        {"tr", 1, "Genellikle yaklaşık bir dakika içinde ulaşır."},
        {"tr", 30, "Genellikle yaklaşık 30 dakika içinde ulaşır."},
    };
    for (const Case& c : cases) {
        ScopedLanguage language(c.locale);
        // one() takes no argument because its text spells the minute out; other() gets the number.
        std::string expected = velmarin_desktop::plural_is_one(c.minutes)
                                   ? model_texts::ostrelle::expected::one()
                                   : model_texts::ostrelle::expected::other({.minutes = c.minutes});
        EXPECT_EQ(texts::ostrelle::deposit::usual_arrival({.expected = expected}), c.sentence)
            << c.locale << " " << c.minutes;
    }
}

// A language that words both forms alike must do so for the same numbers, so total is 1 on both
// sides and only the wording could differ.
TEST(RuUkTrUiTexts, CountTransactionsWithOneFormForEveryNumber) {
    for (const char* locale : {"ru", "uk", "tr"}) {
        ScopedLanguage language(locale);
        EXPECT_EQ(texts::transactions::count::one({.total = 1}),
                  texts::transactions::count::other({.total = 1}))
            << locale;
        EXPECT_EQ(texts::transactions::count::filtered_one({.listed = 0, .total = 1}),
                  texts::transactions::count::filtered_other({.listed = 0, .total = 1}))
            << locale;
    }
    // The loop's ScopedLanguage ended with its last pass, so the literal check has to set Russian
    // again.
    ScopedLanguage russian("ru");
    EXPECT_EQ(texts::transactions::count::other({.total = 21}), "Транзакций: 21");
}

// Every character of the three locales' UI texts (Cyrillic with ё, ї, є, ґ; Turkish ı, İ, ğ, ş;
// «», —, ’) is drawn with a real glyph in the theme's face, directly or through Qt's fallback.
TEST(RuUkTrUiTexts, EveryTextIsDrawnWithoutAMissingGlyph) {
    // Qt's font and text layout classes need the application object, so it is created first.
    testing_ui::app();
    design::init();
    // Qt quietly substitutes another family when this one is not available, so the test judges the
    // glyphs and not the family name.
    const QFont face("Roboto");
    for (const auto& table : ui_catalogue_tables()) {
        if (table.code != "ru" && table.code != "uk" && table.code != "tr") continue;
        for (const auto& entry : table.entries) {
            QTextLayout layout(
                QString::fromUtf8(entry.text.data(), static_cast<qsizetype>(entry.text.size())),
                face);
            // glyphRuns() has nothing to return until a line was created between these two calls.
            // No width is set, so the text is not wrapped.
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            bool missing = false;
            // Each run belongs to one font, so characters drawn by a fallback font come in runs of
            // their own. Index 0 is a font's missing-glyph box.
            for (const QGlyphRun& run : layout.glyphRuns()) {
                for (quint32 glyph : run.glyphIndexes()) missing |= glyph == 0;
            }
            // EXPECT rather than ASSERT, so one run of the test reports every failing entry with
            // its locale and key.
            EXPECT_FALSE(missing) << table.code << " " << entry.key << ": " << entry.text;
        }
    }
}

}  // namespace
}  // namespace velmarin
