// The catalogue as the component kit's extension: the kit's widgets speak the catalogue's
// languages, and the kit's own tables where the catalogue has none.
#include "platform/ui_kit/src/kit_texts.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <string>
#include <vector>

#include "platform/ui_kit/src/qt/kit_translator.h"
#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"

namespace velmarin {
namespace {

TEST(KitTexts, ComeFromTheCatalogueFirstAndFromTheKitWhereItHasNone) {
    testing_ui::app();
    velmarin_desktop::ScopedLanguage german("de");
    hand_catalogue_to_kit();  // takes the current language
    QLineEdit line;
    struct Case {
        const char* language;
        const char* march;
        const char* sunday;
        const char* menu;
    };
    const Case cases[] = {
        // "de" is the catalogue's: the kit has no German of its own.
        {"de", "März", "So", "Rückgängig, Wiederholen, Ausschneiden"},
        {"de-CH", "März", "So", "Rückgängig, Wiederholen, Ausschneiden"},
        // "pt-BR" is the kit's own table.
        {"pt-BR", "março", "dom", "Desfazer, Refazer, Recortar"},
        // "ja" is the catalogue's, "zh-CN" the kit's own table.
        {"ja-JP", "3月", "日", "元に戻す, やり直し, 切り取り"},
        {"zh-CN", "三月", "周日", "撤销, 重做, 剪切"},
        {"uk", "березень", "Нд", "Скасувати, Повторити, Вирізати"},
        {"tr", "Mart", "Paz", "Geri al, Yinele, Kes"},
        {"tr-CY", "Mart", "Paz", "Geri al, Yinele, Kes"},
        // The catalogue has no kit rows in Russian: the kit's own table answers.
        {"ru", "март", "Вс", "Отменить, Повторить, Вырезать"},
        {"ru-UA", "март", "Вс", "Отменить, Повторить, Вырезать"},
        // A language that neither has ends in the kit's English.
        {"it-IT", "March", "Sun", "Undo, Redo, Cut"},
    };
    for (const Case& c : cases) {
        ui_kit::qt::set_language(c.language);
        testing_ui::settle();
        EXPECT_EQ(ui_kit::texts::month_name(3), c.march) << c.language;
        EXPECT_EQ(ui_kit::texts::weekday_abbreviation(0), c.sunday) << c.language;
        EXPECT_EQ(testing_ui::context_menu_items(line, 3), c.menu) << c.language;
    }
    EXPECT_EQ(ui_translate_in("de", "kit.menu.copy"), "Kopieren");
    EXPECT_EQ(ui_translate_in("pt-BR", "kit.menu.copy"), std::nullopt);
    EXPECT_EQ(ui_translate_in("zh-CN", "kit.menu.copy"), std::nullopt);
    EXPECT_EQ(ui_translate_in("uk", "kit.menu.copy"), "Копіювати");
    EXPECT_EQ(ui_translate_in("ru", "kit.menu.copy"), std::nullopt);
    ui_kit::qt::set_language("en");
}

}  // namespace
}  // namespace velmarin
