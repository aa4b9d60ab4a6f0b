/*
 * Checks the colours, theme and fonts the interface is drawn with. The colour function is compared
 * with worked HSL values and then converted back to RGB, so both its formula and its precision are
 * covered. The theme is parsed from its embedded JSON and held against a table that maps a hex
 * value to the space-separated keys using it, so changing a colour in the theme means moving its
 * key in that table too. The last test runs init() on a live application and reads the result back
 * from Qt's global font, palette and font database.
 */
#include "velmarin_desktop/ui/src/design.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <map>
#include <set>
#include <sstream>

#include "platform/ui_kit/src/theme.h"
#include "testing/harnesses/ui/src/harness.h"

namespace velmarin::design {
namespace {

// A worked row: 0x06182B has the channels 6, 24 and 43. Lightness is (43 + 6) / 510 = 0.0961,
// saturation is 37 / 49 = 0.7551, and with blue the largest the hue is (4 + (6 - 24) / 37) / 6 =
// 0.5856.
TEST(DesignTest, ColourFunctionGivesTheStandardHsl) {
    struct Case {
        std::uint32_t rgb;
        float h, s, l;
    };
    // Hue is a fraction of the circle, not degrees. Black, white and grey have no channel spread
    // to divide by, so their hue and saturation must come out as 0.
    const Case cases[] = {
        {0x00C5FF, 0.5379f, 1, 0.5f},
        {0xFFFFFF, 0, 0, 1},
        {0x000000, 0, 0, 0},
        {0x808080, 0, 0, 0.50196f},
        {0xFF0000, 0, 1, 0.5f},
        {0xFF00FF, 0.8333f, 1, 0.5f},  // red and blue tie: red decides, then wraps into 0..1
        {0xFFFF00, 0.1667f, 1, 0.5f},  // red and green tie: red decides
        {0x00FFFF, 0.5f, 1, 0.5f},     // green and blue tie: green decides
        {0x06182B, 0.5856f, 0.7551f, 0.0961f},
        {0xFFB43D, 0.1023f, 1, 0.6196f},
    };
    for (const auto& c_ : cases) {
        const ui_kit::Hsla got = c(c_.rgb);
        EXPECT_NEAR(got.h, c_.h, 1e-4) << std::hex << c_.rgb;
        EXPECT_NEAR(got.s, c_.s, 1e-4) << std::hex << c_.rgb;
        EXPECT_NEAR(got.l, c_.l, 1e-4) << std::hex << c_.rgb;
        EXPECT_EQ(got.a, 1) << std::hex << c_.rgb;
    }
}

// Equality is exact here, unlike the tolerance above: a rounding loss in the HSL floats that moves
// one channel by a single step fails the test.
TEST(DesignTest, ColourFunctionRoundTripsEveryPaletteColour) {
    for (std::uint32_t rgb :
         {0x06182Bu, 0x04121Fu, 0x0B2B45u, 0x103652u, 0x14344Eu, 0x1C4A6Bu, 0xE4F1FAu, 0x8FB3CCu,
          0x5E86A3u, 0xFFFFFFu, 0x00C5FFu, 0x2CCCBFu, 0xFFB43Du, 0xFF7878u, 0xC8102Eu}) {
        EXPECT_EQ(ui_kit::Color(c(rgb)), ui_kit::rgb(rgb)) << std::hex << rgb;
    }
}

// Every colour key of the theme, grouped by its value.
const std::map<std::string, std::string> kThemeColours = {
    {"#06182B",
     "background list.background list.even.background table.background "
     "table.even.background table.head.background"},
    {"#E4F1FA",
     "foreground popover.foreground group_box.foreground secondary.foreground "
     "button.secondary.foreground"},
    {"#14344E",
     "border window.border secondary.active.background "
     "button.secondary.active.background table.row.border sidebar.border "
     "title_bar.border status_bar.border chart.grid"},
    {"#1C4A6B",
     "input.border secondary.hover.background button.secondary.hover.background "
     "scrollbar.thumb.background switch.background"},
    {"#00C5FF",
     "ring caret link primary.background button.primary.background info.background "
     "list.active.border table.active.border sidebar.primary.background "
     "slider.background progress.bar.background chart.1"},
    {"#00C5FF4D", "selection.background"},
    {"#04121FB8", "overlay"},
    {"#35D3FF",
     "link.hover primary.hover.background button.primary.hover.background "
     "info.hover.background"},
    {"#00A8DB",
     "link.active primary.active.background button.primary.active.background "
     "info.active.background"},
    {"#0B2B45",
     "popover.background group_box.background list.hover.background "
     "table.hover.background description_list.label.background "
     "tab_bar.segmented.background tab.active.background"},
    {"#8FB3CC",
     "group_box.title.foreground muted.foreground description_list.label.foreground "
     "sidebar.foreground tab.foreground chart.4"},
    {"#103652",
     "muted.background accent.background skeleton.background secondary.background "
     "button.secondary.background"},
    {"#FFFFFF",
     "accent.foreground sidebar.accent.foreground tab.active.foreground "
     "switch.thumb.background slider.thumb.background"},
    {"#04121F",
     "primary.foreground button.primary.foreground danger.foreground "
     "button.danger.foreground success.foreground warning.foreground info.foreground "
     "list.head.background sidebar.background sidebar.primary.foreground "
     "title_bar.background status_bar.background tab_bar.background tab.background"},
    {"#FF7878", "danger.background button.danger.background chart.5 chart.bearish"},
    {"#FF9494", "danger.hover.background button.danger.hover.background"},
    {"#E86565", "danger.active.background button.danger.active.background"},
    {"#2CCCBF", "success.background chart.2 chart.bullish"},
    {"#4FD8CD", "success.hover.background"},
    {"#22B3A8", "success.active.background"},
    {"#FFB43D", "warning.background chart.3"},
    {"#FFC461", "warning.hover.background"},
    {"#E89F2C", "warning.active.background"},
    {"#00C5FF17", "list.active.background table.active.background sidebar.accent.background"},
    {"#5E86A3", "table.head.foreground scrollbar.thumb.hover.background"},
    {"#00000000", "scrollbar.background"},
};

TEST(DesignTest, EmbeddedThemeHoldsTheSettingsAndEveryColour) {
    const auto theme = ui_kit::parse_theme(theme_json());
    // The checks below dereference the theme, so a parse failure has to end the test here and
    // print the parser's own message.
    ASSERT_TRUE(theme) << theme.error().what();
    EXPECT_EQ(theme->name, "Velmarin Dark");
    EXPECT_EQ(theme->mode, ui_kit::ThemeMode::Dark);
    EXPECT_EQ(theme->font_family, "Roboto");
    EXPECT_EQ(theme->font_size, 14);
    EXPECT_EQ(theme->mono_font_family, "Roboto Mono");
    EXPECT_EQ(theme->mono_font_size, 13);
    EXPECT_EQ(theme->radius, 10);
    EXPECT_EQ(theme->radius_lg, 14);
    EXPECT_FALSE(theme->shadow);

    // Counts the keys listed in the table, to be compared with the size of the theme's map at the
    // end.
    std::size_t keys = 0;
    for (const auto& [hex, names] : kThemeColours) {
        ui_kit::Color want;
        ASSERT_TRUE(ui_kit::parse_hex_color(hex.data(), hex.size(), want));
        std::istringstream in(names);
        // Keys are split on whitespace, which is why the pieces of a long literal in the table end
        // with a space. Without it two keys would join into one name that the theme does not hold.
        for (std::string key; in >> key; ++keys) {
            auto it = theme->colors.find(key);
            // Has to stop the test on a missing key, because the next line reads through the
            // iterator.
            ASSERT_NE(it, theme->colors.end()) << key;
            EXPECT_EQ(it->second, want) << key;
        }
    }
    // The two totals tie table and theme together: a key dropped from the table fails the first,
    // and a colour added to the theme alone fails the second. Both numbers change when a colour
    // key is added.
    EXPECT_EQ(keys, 107u);
    EXPECT_EQ(theme->colors.size(), 107u);
}

TEST(DesignTest, InitRegistersTheFontsAndAppliesTheTheme) {
    // The application must exist before init(), since Qt's font database and the application font
    // and palette depend on it.
    testing_ui::app();
    init();
    EXPECT_EQ(ui_kit::theme().name, "Velmarin Dark");
    EXPECT_EQ(QApplication::font().family(), "Roboto");
    EXPECT_EQ(QApplication::font().pixelSize(), 14);
    // These are the theme's background and foreground values, seen through the Qt palette that
    // ordinary widgets use.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x06, 0x18, 0x2B));
    EXPECT_EQ(QApplication::palette().color(QPalette::WindowText), QColor(0xE4, 0xF1, 0xFA));

    // The monospace face is not installed on the system: only the embedded one can serve it.
    QFont mono("Roboto Mono");
    // QFontInfo reports the family Qt really matched, whereas QFont::family() would just repeat
    // the requested name even after a fallback.
    EXPECT_EQ(QFontInfo(mono).family(), "Roboto Mono");
    for (int weight : {300, 400, 500}) {
        QFont roboto("Roboto");
        roboto.setWeight(static_cast<QFont::Weight>(weight));
        EXPECT_EQ(QFontInfo(roboto).family(), "Roboto") << weight;
    }
    const QStringList families = QFontDatabase::families();
    EXPECT_TRUE(families.contains("Roboto Mono"));
}

}  // namespace
}  // namespace velmarin::design
