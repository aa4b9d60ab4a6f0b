// The theme's faces cover Latin and Cyrillic; Japanese, Korean and Chinese texts must still be
// drawn with real glyphs, never with the empty box of a missing one.
#include <gtest/gtest.h>

#include <QFont>
#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <QString>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "generated/velmarin_desktop/ui/ui_texts.h"
#include "platform/ui_kit/src/kit_texts.h"
#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/ui/src/design.h"

namespace velmarin::design {
namespace {

// The families that draw `text` in `family`, and whether any glyph of it is missing.
struct Drawn {
    QStringList families;
    bool missing_glyph = false;
};

Drawn draw(const QString& family, const QString& text) {
    QTextLayout layout(text, QFont(family));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    Drawn out;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        out.families << run.rawFont().familyName();
        for (quint32 glyph : run.glyphIndexes()) out.missing_glyph |= glyph == 0;
    }
    return out;
}

TEST(CjkGlyphs, EveryScriptOfTheCataloguesIsDrawn) {
    testing_ui::app();
    init();
    const char* const texts[] = {
        "Velmarin Wallet",
        "Русский, Українська, Türkçe",
        "ひらがな カタカナ 日本語",
        "20\u301c30 分",  // the wave dash of the Japanese ranges
        "한국어 지갑, 3~103 컨펌",
        "简体中文 钱包",
        "残高\uff1a1 LBTC\uff08ab12\uff09。",
    };
    for (const char* family : {"Roboto", "Roboto Mono"}) {
        for (const char* text : texts) {
            Drawn drawn = draw(QString::fromLatin1(family), QString::fromUtf8(text));
            EXPECT_FALSE(drawn.missing_glyph) << family << ": " << text;
        }
    }
    EXPECT_FALSE(draw("Roboto", "Velmarin").families.join(",").contains("CJK"));
}

// Qt keeps a drawn font's faces, so each language is drawn first in a process of its own.
TEST(CjkGlyphs, HanCharactersTakeTheShapesOfTheLanguage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* language;
        const char* face;
    };
    const Case cases[] = {
        {"ja", "Noto Sans CJK JP"},
        {"ko", "Noto Sans CJK KR"},
        {"zh-CN", "Noto Sans CJK SC"},
        {"en", "Noto Sans CJK SC"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                testing_ui::app();
                ui_kit::texts::set_language(c.language);
                init();
                QStringList faces = draw("Roboto", QString::fromUtf8("直")).families;
                std::exit(faces == QStringList{c.face} ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << c.language;
    }
}

// Long catalogue texts wrapped in a narrow column, saved for review of the line breaks: CJK text
// breaks between any two characters, Korean between words.
TEST(CjkGlyphs, WrappedTextsKeepEveryLineInsideTheColumn) {
    testing_ui::app();
    init();
    for (const char* locale : {"ja", "ko", "zh-CN"}) {
        velmarin_desktop::ScopedLanguage language(locale);
        QWidget column;
        column.setStyleSheet("background: #06182B; color: #E4F1FA;");
        auto* layout = new QVBoxLayout(&column);
        const std::string texts[] = {
            texts::pin::hint::new_wallet(),
            texts::settings::electrum::hint(),
            texts::pin::hint::enter({.wallet = "Savings", .purpose = "…"}),
            texts::ostrelle::deposit::payout_terms({.spread = "0.3%", .fee = "1"}),
            texts::main::test_network_banner({.network = "Liquid Testnet"}),
        };
        for (const std::string& text : texts) {
            auto* label = new QLabel(QString::fromStdString(text));
            label->setWordWrap(true);
            layout->addWidget(label);
        }
        column.resize(320, layout->totalHeightForWidth(320));
        column.show();
        testing_ui::settle();
        for (QLabel* label : column.findChildren<QLabel*>()) {
            EXPECT_LE(label->sizeHint().width(), 320) << locale;
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << locale;
        }
        const std::string path =
            std::string(VELMARIN_TEST_OUTPUT_DIR) + "/wrapped-texts-" + locale + ".png";
        EXPECT_TRUE(testing_ui::save_screenshot(&column, path)) << path;
    }
}

}  // namespace
}  // namespace velmarin::design
