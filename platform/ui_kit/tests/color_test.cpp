/*
 * Checks the ways a colour is made: parsed from hex text, converted from hue, saturation,
 * lightness and alpha, and split from a packed integer. Results are compared as exact channel
 * bytes.
 */
#include "platform/ui_kit/src/color.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ui_kit {
namespace {

TEST(ColorTest, ParsesHexColours) {
    struct Case {
        const char* text;
        bool ok;
        Color want;
    };
    // Accepted text has a leading # and six or eight hex digits in either case; six digits give
    // alpha 0xFF.
    const Case cases[] = {
        {"#06182B", true, Color(0x06, 0x18, 0x2B, 0xFF)},
        {"#00c5ff4d", true, Color(0x00, 0xC5, 0xFF, 0x4D)},
        {"#00000000", true, Color(0, 0, 0, 0)},
        {"06182B", false, {}},
        {"#06182", false, {}},
        {"#06182B0", false, {}},
        {"#0G182B", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        Color got;
        // The output colour is compared just for accepted text.
        EXPECT_EQ(parse_hex_color(c.text, std::strlen(c.text), got), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(got, c.want) << c.text;
        }
    }
}

TEST(ColorTest, HslFormRoundTripsToTheSameBytes) {
    struct Case {
        Hsla hsla;
        Color want;
    };
    // Hue is a fraction of a full turn, so 1/3 is green. Alpha 0.5 gives 127.5, which rounds to
    // 0x80.
    const Case cases[] = {
        {{0, 0, 0, 1}, rgb(0x000000)},
        {{0, 0, 1, 1}, rgb(0xFFFFFF)},
        {{0, 1, 0.5f, 1}, rgb(0xFF0000)},
        {{1.0f / 3, 1, 0.5f, 1}, rgb(0x00FF00)},
        {{2.0f / 3, 1, 0.5f, 1}, rgb(0x0000FF)},
        {{0.5379f, 1, 0.5f, 0.5f}, Color(0x00, 0xC5, 0xFF, 0x80)},
    };
    for (const auto& c : cases) EXPECT_EQ(Color(c.hsla), c.want);
}

TEST(ColorTest, ConstantsSplitChannels) {
    EXPECT_EQ(rgb(0x123456), Color(0x12, 0x34, 0x56, 0xFF));
    EXPECT_EQ(rgba(0x12345678), Color(0x12, 0x34, 0x56, 0x78));
}

}  // namespace
}  // namespace ui_kit
