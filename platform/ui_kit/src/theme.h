// The kit's theme: colours by key, fonts and radii, read from a JSON document and applied to the
// whole application. Widgets of the kit (buttons, inputs, selects, menus, tooltips, scrollbars)
// take their colours from it; pages read its values by key.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/ui_kit/src/color.h"

namespace ui_kit {

enum class ThemeMode : std::uint8_t { Light, Dark };

struct ThemeConfig {
    std::string name;
    ThemeMode mode = ThemeMode::Dark;
    std::string font_family;
    float font_size = 14;
    std::string mono_font_family;
    float mono_font_size = 13;
    float radius = 6;
    float radius_lg = 8;
    bool shadow = false;
    std::map<std::string, Color, std::less<>> colors;

    // The colour under `key`; a key the document does not set falls back to the kit's own
    // default for it, and then to "foreground".
    Color color(std::string_view key) const;
};

struct ThemeError {
    std::string message;
    const std::string& what() const { return message; }
};

// Reads a theme document: an object with "name", "mode" ("light" or "dark"), "font.family",
// "font.size", "mono_font.family", "mono_font.size", "radius", "radius.lg", "shadow" and a
// "colors" object of "#RRGGBB" / "#RRGGBBAA" texts. Absent settings keep the kit's defaults;
// a setting of the wrong type, a bad colour or text that is not JSON is an error naming it.
std::expected<ThemeConfig, ThemeError> parse_theme(std::string_view json);

// The kit's own configuration of each mode, used until the application replaces it.
ThemeConfig default_theme(ThemeMode mode);
// Replaces the configuration of a mode; takes effect at the next `set_theme_mode` of that mode.
void set_theme_config(ThemeMode mode, ThemeConfig config);
// Makes a mode current for the whole application: its colours, fonts and radii are applied to
// every window. Needs the application object to exist.
void set_theme_mode(ThemeMode mode);
// The configuration in effect.
const ThemeConfig& theme();

}  // namespace ui_kit
