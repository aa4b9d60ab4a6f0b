// The theme's faces cover Latin and Cyrillic; Japanese, Korean and Chinese texts must still be
// drawn with real glyphs, never with the empty box of a missing one.
#include <gtest/gtest.h>

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QString>
#include <QTextLayout>
#include <string>

#include "testing/ui/harness.h"
#include "velmarin/design.h"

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
    struct Case {
        const char* text;
        bool needs_fallback;
    };
    const Case cases[] = {
        {"Velmarin Wallet", false},
        {"Русский, Українська, Türkçe", false},
        {"ひらがな カタカナ 日本語", true},
        {"한국어 지갑", true},
        {"简体中文 钱包", true},
        {"残高：1 LBTC（%{id}）", true},
    };
    for (const char* family : {"Roboto", "Roboto Mono"}) {
        for (const Case& c : cases) {
            Drawn drawn = draw(QString::fromLatin1(family), QString::fromUtf8(c.text));
            EXPECT_FALSE(drawn.missing_glyph) << family << ": " << c.text;
            EXPECT_EQ(drawn.families.contains("WenQuanYi Micro Hei"), c.needs_fallback)
                << family << ": " << c.text << " " << drawn.families.join(",").toStdString();
        }
    }
}

}  // namespace
}  // namespace velmarin::design
