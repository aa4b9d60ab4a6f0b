/*
 * Checks parse_theme from both sides: documents it accepts are compared setting by setting, and
 * documents it rejects must give an exact error text. Between the two sit the colour lookups,
 * where a key the document leaves out still has to produce a colour. The tests share no state and
 * can run in any order.
 */
#include "platform/ui_kit/src/theme.h"

#include <gtest/gtest.h>

namespace ui_kit {
namespace {

TEST(ThemeTest, ReadsSettingsAndColours) {
    const auto parsed = parse_theme(R"({
        "name": "Test", "mode": "light", "font.family": "Roboto", "font.size": 15,
        "mono_font.family": "Roboto Mono", "mono_font.size": 12, "radius": 7, "radius.lg": 11,
        "shadow": true, "colors": {"background": "#101010", "overlay": "#04121FB8"}})");
    // ASSERT rather than EXPECT, because the next line dereferences the result and a failed parse
    // holds no theme.
    ASSERT_TRUE(parsed) << parsed.error().what();
    const ThemeConfig& t = *parsed;
    EXPECT_EQ(t.name, "Test");
    EXPECT_EQ(t.mode, ThemeMode::Light);
    EXPECT_EQ(t.font_family, "Roboto");
    EXPECT_EQ(t.font_size, 15);
    EXPECT_EQ(t.mono_font_family, "Roboto Mono");
    EXPECT_EQ(t.mono_font_size, 12);
    EXPECT_EQ(t.radius, 7);
    EXPECT_EQ(t.radius_lg, 11);
    EXPECT_TRUE(t.shadow);
    EXPECT_EQ(t.colors.size(), 2u);
    // Eight hex digits put alpha last: #04121FB8 is red 04, green 12, blue 1F and alpha B8.
    EXPECT_EQ(t.color("overlay"), rgba(0x04121FB8));
}

TEST(ThemeTest, UnsetColoursFallBackToTheRoleThenTheKit) {
    const auto parsed =
        parse_theme(R"({"colors": {"foreground": "#E4F1FA", "primary.background": "#00C5FF"}})");
    ASSERT_TRUE(parsed);
    // A button colour the theme leaves out is the colour of the button's role.
    EXPECT_EQ(parsed->color("button.primary.background"), rgb(0x00C5FF));
    // A key the theme does not know comes from the kit's own dark theme.
    EXPECT_EQ(parsed->color("ring"), default_theme(ThemeMode::Dark).color("ring"));
    // With no role and no kit colour to fall back on, the lookup ends at the theme's own
    // foreground, #E4F1FA.
    EXPECT_EQ(parsed->color("no.such.key"), rgb(0xE4F1FA));
}

TEST(ThemeTest, RejectsBadDocumentsNamingTheSetting) {
    struct Case {
        const char* json;
        const char* error;
    };
    // Values of the wrong type are refused, not converted: "14" in quotes is no number, 0 is no
    // boolean, and null does not count as unset. "#00C5F" has five digits, so it fits neither the
    // six-digit nor the eight-digit form.
    const Case cases[] = {
        {"{", "the theme is not JSON"},
        {"[]", "the theme is not an object"},
        {R"({"mode": "dim"})", "\"mode\" is neither \"light\" nor \"dark\""},
        {R"({"font.size": "14"})", "\"font.size\" is not a number"},
        {R"({"radius.lg": null})", "\"radius.lg\" is not a number"},
        {R"({"font.family": 3})", "\"font.family\" is not a text"},
        {R"({"shadow": 0})", "\"shadow\" is not a boolean"},
        {R"({"colors": []})", "\"colors\" is not an object"},
        {R"({"colors": {"ring": 5}})", "the colour \"ring\" is not a text"},
        {R"({"colors": {"ring": "#00C5F"}})",
         "the colour \"ring\" is not #RRGGBB or #RRGGBBAA: #00C5F"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_theme(c.json);
        ASSERT_FALSE(parsed) << c.json;
        // The texts are compared whole, so rewording an error in the parser means changing this
        // table too.
        EXPECT_EQ(parsed.error().what(), c.error) << c.json;
    }
}

}  // namespace
}  // namespace ui_kit
