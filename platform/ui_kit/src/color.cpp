/*
 * Turns the two other notations for a colour, hue/saturation/lightness and hexadecimal text, into
 * 8-bit RGBA. The HSL path computes two bounds from lightness and saturation, reads each channel
 * off a curve between them at hues a third of a turn apart, and rounds to a byte last.
 */
#include "platform/ui_kit/src/color.h"

#include <cmath>
#include <cstddef>

namespace ui_kit {
namespace {

float hue_to_channel(float p, float q, float t) {
    // A hue from 0 to 1 shifted by a third is off by less than one turn, so a single step brings
    // it back into range.
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0f / 6) return p + (q - p) * 6 * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
    return p;
}

std::uint8_t to_byte(float v) {
    if (v <= 0) return 0;
    if (v >= 1) return 255;
    return static_cast<std::uint8_t>(std::lround(v * 255));
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Color::Color(const Hsla& hsla) : a(to_byte(hsla.a)) {
    if (hsla.s == 0) {
        r = g = b = to_byte(hsla.l);
        return;
    }
    // Hue 0, saturation 1 and lightness 0.5 give q = 1 and p = 0, hence red 255 and green and blue
    // 0.
    const float q = hsla.l < 0.5f ? hsla.l * (1 + hsla.s) : hsla.l + hsla.s - hsla.l * hsla.s;
    const float p = 2 * hsla.l - q;
    r = to_byte(hue_to_channel(p, q, hsla.h + 1.0f / 3));
    g = to_byte(hue_to_channel(p, q, hsla.h));
    b = to_byte(hue_to_channel(p, q, hsla.h - 1.0f / 3));
}

bool parse_hex_color(const char* text, std::size_t size, Color& out) {
    if ((size != 7 && size != 9) || text[0] != '#') return false;
    // Alpha starts opaque and stays so for the seven-character form, whose loop fills three bytes
    // only.
    std::uint8_t bytes[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < (size - 1) / 2; ++i) {
        const int hi = hex_digit(text[1 + 2 * i]);
        const int lo = hex_digit(text[2 + 2 * i]);
        // Leaves `out` untouched, as it is written only after every digit has been read.
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    out = Color(bytes[0], bytes[1], bytes[2], bytes[3]);
    return true;
}

}  // namespace ui_kit
