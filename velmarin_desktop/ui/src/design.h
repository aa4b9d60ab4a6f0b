// The application's single look: the embedded fonts, the embedded dark theme and the colour
// function through which widgets and pages name fixed colours.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ui_kit/src/color.h"

namespace velmarin::design {

// Registers the four embedded faces (Roboto Light, Regular and Medium, Roboto Mono), sends the
// characters they lack (Kana, Hangul, Han) to the system's CJK faces for the kit's language,
// then makes the embedded theme the kit's dark theme and switches the application to it. Called
// once, after the application object exists and before the window opens. A font that cannot be
// registered is logged and the text falls back to the toolkit's fonts; a theme that does not
// parse is a broken build and fatal.
void init();

// Puts the CJK face of `language` (a locale code) first among the faces that draw what the
// theme's fonts lack: Japanese and Korean texts want their own shapes of the Han characters,
// every other language gets the Simplified Chinese ones. Qt keeps the faces of a font it has
// drawn, so this acts on the fonts first drawn after it: init() calls it for the start-up
// language.
void use_cjk_faces_for(std::string_view language);

// The 24-bit colour 0xRRGGBB, fully opaque, as hue, saturation, lightness and alpha.
ui_kit::Hsla c(std::uint32_t rgb);

// The embedded theme document.
std::string_view theme_json();

}  // namespace velmarin::design
