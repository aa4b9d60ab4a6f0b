/*
 * Checks how a text key becomes a text in the language in use, and that Qt's own menus speak the
 * same language. A lookup walks from the full locale to its parents and ends in English, asking
 * the installed extension before the kit's own table at each step; an unknown key comes back as
 * itself. The translator maps Qt's context and source text to a kit key. Language and extension
 * are shared by the whole process, so the tests that change them put them back before they end.
 */
#include "platform/ui_kit/src/kit_texts.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <string>
#include <vector>

#include "platform/ui_kit/src/qt/kit_translator.h"
#include "testing/harnesses/ui/src/harness.h"

namespace ui_kit::texts {
namespace {

TEST(KitTexts, EveryEnglishTextHasOneKeyAndABrazilianText) {
    std::span<const Entry> english_texts = english();
    std::span<const Entry> portuguese = own_table("pt-BR");
    ASSERT_FALSE(english_texts.empty());
    ASSERT_EQ(portuguese.size(), english_texts.size());
    // Pairs the entries of both tables by index, which is why the sizes are asserted first: a
    // shorter table would be read past its end.
    for (std::size_t i = 0; i < english_texts.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(english_texts[i - 1].key, english_texts[i].key);  // once each
        }
        EXPECT_EQ(portuguese[i].key, english_texts[i].key);
        EXPECT_FALSE(portuguese[i].text.empty()) << portuguese[i].key;
    }
    EXPECT_TRUE(own_table("de").empty());
    EXPECT_TRUE(own_table("pt").empty());  // codes match exactly
}

// The log of lookups lives outside the function that fills it, so that the tests can read it and
// SetUp can empty it.
std::vector<std::string> asked;

// Logs each question before answering, so lookups without an answer show up too. Returning nullopt
// sends the lookup on to the next source. The views returned point to string literals, which live
// as long as the program.
std::optional<std::string_view> recording(std::string_view locale, std::string_view key) {
    asked.push_back(std::string(locale) + " " + std::string(key));
    if (locale == "sv" && key == "kit.menu.copy") return "Kopiera";
    if (locale == "pt-BR" && key == "kit.menu.paste") return "Colar do catálogo";
    return std::nullopt;
}

// Installs the recording extension for one test and restores the previous one afterwards, also
// when a check in the test fails.
class WithExtension : public ::testing::Test {
protected:
    void SetUp() override {
        asked.clear();
        previous_ = set_extension(&recording);
    }
    void TearDown() override { set_extension(previous_); }
    Extension previous_ = nullptr;
};

TEST_F(WithExtension, AsksTheExtensionFirstAtEveryStepOfTheFallback) {
    EXPECT_EQ(text_in("sv-FI-x-a", "menu.copy"), "Kopiera");
    // The private part goes in one step: after "sv-FI-x-a" comes "sv-FI", never "sv-FI-x". The
    // walk stops at "sv", which has an answer, so "en" is not asked.
    EXPECT_EQ(asked, (std::vector<std::string>{"sv-FI-x-a kit.menu.copy", "sv-FI kit.menu.copy",
                                               "sv kit.menu.copy"}));
    // The extension wins over the kit's own table of the same locale.
    EXPECT_EQ(text_in("pt-BR", "menu.paste"), "Colar do catálogo");
    // The extension has no answer for this key, so the kit's own table of the same locale supplies
    // it before any parent is tried.
    EXPECT_EQ(text_in("pt-BR", "menu.cut"), "Recortar");
    asked.clear();
    // A locale that neither has ends in the kit's English.
    EXPECT_EQ(text_in("de-CH", "menu.cut"), "Cut");
    // English is put to the extension as well before the kit's English table is used.
    EXPECT_EQ(asked, (std::vector<std::string>{"de-CH kit.menu.cut", "de kit.menu.cut",
                                               "en kit.menu.cut"}));
    EXPECT_EQ(text_in("de", "no.such_key"), "no.such_key");
}

TEST(KitTexts, NamesMonthsFromOneAndWeekdaysFromSunday) {
    set_language("pt-BR");
    EXPECT_EQ(month_name(1), "janeiro");
    EXPECT_EQ(month_name(12), "dezembro");
    EXPECT_EQ(weekday_abbreviation(0), "dom");
    EXPECT_EQ(weekday_abbreviation(6), "sáb");
    // Numbers outside 1 to 12 give an empty text, as do weekdays outside 0 to 6.
    for (int bad : {-1, 13}) EXPECT_EQ(month_name(bad), "") << bad;
    EXPECT_EQ(month_name(0), "");
    EXPECT_EQ(weekday_abbreviation(7), "");
    set_language("en");
    EXPECT_EQ(month_name(5), "May");
    EXPECT_EQ(weekday_abbreviation(1), "Mon");
}

// Makes a new menu on each call, so its texts come from the language in force at that moment.
// Takes a QLineEdit or a QPlainTextEdit, the two kinds a menu is made for here.
std::vector<std::string> menu_texts(QWidget& edit) {
    std::unique_ptr<QMenu> menu;
    if (auto* line = qobject_cast<QLineEdit*>(&edit)) menu.reset(line->createStandardContextMenu());
    if (auto* text = qobject_cast<QPlainTextEdit*>(&edit)) {
        menu.reset(text->createStandardContextMenu());
    }
    std::vector<std::string> out;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        // Qt puts the shortcut after a tab in the action's text, so "Cut\tCtrl+X" becomes "Cut".
        out.push_back(action->text().section('\t', 0, 0).toStdString());
    }
    return out;
}

// Counts language changes and passes the event on, so the watched widget still handles it.
class LanguageEvents : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LanguageChange) ++count;
        return QObject::eventFilter(watched, event);
    }
    int count = 0;
};

TEST(KitTranslator, SpeaksTheKitLanguageInQtsOwnMenusAndFollowsAChange) {
    testing_ui::app();
    qt::install_translator();
    qt::install_translator();  // once only
    QLineEdit line;
    QPlainTextEdit text;
    LanguageEvents events;
    line.installEventFilter(&events);

    qt::set_language("pt-BR");
    testing_ui::settle();
    const std::vector<std::string> portuguese = {"Desfazer", "Refazer", "Recortar",       "Copiar",
                                                 "Colar",    "Excluir", "Selecionar tudo"};
    EXPECT_EQ(menu_texts(line), portuguese);
    EXPECT_EQ(menu_texts(text), portuguese);
    // Taken after the first change has settled, so that only events of the second change can raise
    // the count.
    int before = events.count;

    qt::set_language("en");
    testing_ui::settle();
    EXPECT_GT(events.count, before);  // the widgets are told to re-translate
    EXPECT_EQ(menu_texts(line), (std::vector<std::string>{"Undo", "Redo", "Cut", "Copy", "Paste",
                                                          "Delete", "Select all"}));
}

// The source text has to match to the letter, ampersand included: in the same context "&Copy" has
// a key and "Copy" has none.
TEST(KitTranslator, MapsOnlyTheTextsTheKitCarries) {
    EXPECT_EQ(qt::kit_key_of("QLineEdit", "&Copy"), "menu.copy");
    EXPECT_EQ(qt::kit_key_of("QWidgetTextControl", "Select All"), "menu.select_all");
    EXPECT_EQ(qt::kit_key_of("QPlatformTheme", "&Yes"), "dialog.yes");
    EXPECT_EQ(qt::kit_key_of("QPlatformTheme", "Restore Defaults"), std::nullopt);
    EXPECT_EQ(qt::kit_key_of("QShortcut", "Ctrl"), std::nullopt);
    EXPECT_EQ(qt::kit_key_of("QLineEdit", "Copy"), std::nullopt);
}

}  // namespace
}  // namespace ui_kit::texts
