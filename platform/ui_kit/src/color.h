// Colours as elements carry them: 8-bit RGBA, and the hue/saturation/lightness form that design
// code names fixed colours in.
#pragma once

#include <cstdint>

namespace ui_kit {

// Hue, saturation, lightness and alpha, each from 0 to 1.
struct Hsla {
    float h = 0;
    float s = 0;
    float l = 0;
    float a = 1;
    bool operator==(const Hsla&) const = default;
};

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    constexpr Color() = default;
    constexpr Color(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                    std::uint8_t alpha = 255)
        : r(red), g(green), b(blue), a(alpha) {}
    // Converts back to 8-bit channels, rounding to the nearest value.
    Color(const Hsla& hsla);  // NOLINT: an HSL colour is a colour

    bool operator==(const Color&) const = default;
};

// 0xRRGGBB, fully opaque.
constexpr Color rgb(std::uint32_t value) {
    return Color(static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                 static_cast<std::uint8_t>(value), 255);
}

// 0xRRGGBBAA.
constexpr Color rgba(std::uint32_t value) {
    return Color(static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                 static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value));
}

constexpr Color kTransparent = Color(0, 0, 0, 0);

// Reads "#RRGGBB" or "#RRGGBBAA" (either case); false for anything else.
bool parse_hex_color(const char* text, std::size_t size, Color& out);

}  // namespace ui_kit
