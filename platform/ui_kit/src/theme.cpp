/*
 * Holds the light, dark and active theme configurations, reads themes from JSON and looks up
 * colours with fallbacks. A parsed configuration takes effect in two steps: set_theme_config
 * stores it under a mode, then set_theme_mode copies that mode's configuration into the active one
 * and hands it to the Qt side. The parser keeps only the colours the document sets, leaving the
 * rest to ThemeConfig::color at lookup time.
 */
#include "platform/ui_kit/src/theme.h"

#include <nlohmann/json.hpp>

#include "platform/ui_kit/src/qt/style_sheet.h"

namespace ui_kit {
namespace {

struct ThemeState {
    ThemeConfig light = default_theme(ThemeMode::Light);
    ThemeConfig dark = default_theme(ThemeMode::Dark);
    // Dark is what theme() returns until the first set_theme_mode.
    ThemeConfig active = default_theme(ThemeMode::Dark);
};

ThemeState& state() {
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    static ThemeState s;
    return s;
}

std::unexpected<ThemeError> fail(std::string message) {
    return std::unexpected(ThemeError{std::move(message)});
}

}  // namespace

// Font sizes, radii and the shadow flag are not set here, so they keep ThemeConfig's own initial
// values in both modes.
ThemeConfig default_theme(ThemeMode mode) {
    ThemeConfig c;
    const bool dark = mode == ThemeMode::Dark;
    c.name = dark ? "Default Dark" : "Default Light";
    c.mode = mode;
    c.font_family = "Sans Serif";
    c.mono_font_family = "Monospace";
    const Color bg = dark ? rgb(0x1E1E1E) : rgb(0xFFFFFF);
    const Color fg = dark ? rgb(0xEEEEEE) : rgb(0x1E1E1E);
    const Color muted = dark ? rgb(0x2A2A2A) : rgb(0xF2F2F2);
    const Color border = dark ? rgb(0x3C3C3C) : rgb(0xD8D8D8);
    const Color accent = rgb(0x2F6FEB);
    // There are no "button." keys here: color() strips that prefix and finds the role's colour.
    // "foreground" must stay in this table, as it is the last resort of every lookup.
    c.colors = {
        {"background", bg},
        {"foreground", fg},
        {"border", border},
        {"input.border", border},
        {"ring", accent},
        {"caret", fg},
        {"selection.background", rgba(0x2F6FEB4D)},
        {"overlay", rgba(0x00000080)},
        {"popover.background", muted},
        {"popover.foreground", fg},
        {"muted.background", muted},
        {"muted.foreground", dark ? rgb(0xA0A0A0) : rgb(0x6B6B6B)},
        {"primary.background", accent},
        {"primary.foreground", rgb(0xFFFFFF)},
        {"primary.hover.background", rgb(0x4A84F0)},
        {"primary.active.background", rgb(0x245BC4)},
        {"secondary.background", muted},
        {"secondary.foreground", fg},
        {"secondary.hover.background", border},
        {"secondary.active.background", border},
        {"danger.background", rgb(0xD93025)},
        {"danger.foreground", rgb(0xFFFFFF)},
        {"danger.hover.background", rgb(0xE5534A)},
        {"danger.active.background", rgb(0xB3261E)},
        {"success.background", rgb(0x1E8E3E)},
        {"warning.background", rgb(0xF29900)},
        {"info.background", accent},
        {"list.hover.background", muted},
        {"scrollbar.background", kTransparent},
        {"scrollbar.thumb.background", border},
        {"scrollbar.thumb.hover.background", dark ? rgb(0x5A5A5A) : rgb(0xB0B0B0)},
        {"switch.background", border},
        {"accent.background", muted},
        {"accent.foreground", fg},
        {"chart.grid", border},
    };
    return c;
}

// Tries the theme's own key, then the key without "button.", then the built-in theme of the same
// mode, then "foreground". For example, "button.primary.background" in a theme without it becomes
// "primary.background"; if that is missing too, the built-in accent colour is returned.
Color ThemeConfig::color(std::string_view key) const {
    if (auto it = colors.find(key); it != colors.end()) return it->second;
    // A theme that does not style buttons apart gives them the colours of their role.
    if (key.starts_with("button.")) return color(key.substr(7));
    // Each built once, on the first lookup that gets this far. default_theme must not call
    // color(), or it would re-enter this initialisation.
    static const ThemeConfig fallback_dark = default_theme(ThemeMode::Dark);
    static const ThemeConfig fallback_light = default_theme(ThemeMode::Light);
    const ThemeConfig& fallback = mode == ThemeMode::Dark ? fallback_dark : fallback_light;
    if (auto it = fallback.colors.find(key); it != fallback.colors.end()) return it->second;
    if (auto it = colors.find("foreground"); it != colors.end()) return it->second;
    return fallback.colors.at("foreground");
}

std::expected<ThemeConfig, ThemeError> parse_theme(std::string_view json) {
    // With exceptions off, malformed text yields a discarded value, which the next line turns into
    // an error.
    const auto doc = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return fail("the theme is not JSON");
    if (!doc.is_object()) return fail("the theme is not an object");

    // A document without "mode" is read as dark. The mode is settled first because it selects the
    // defaults for everything after it.
    ThemeMode mode = ThemeMode::Dark;
    if (auto it = doc.find("mode"); it != doc.end()) {
        // A value that is not a string equals neither text and ends in the same error as an
        // unknown name.
        if (*it == "dark") {
            mode = ThemeMode::Dark;
        } else if (*it == "light") {
            mode = ThemeMode::Light;
        } else {
            return fail("\"mode\" is neither \"light\" nor \"dark\"");
        }
    }
    ThemeConfig c = default_theme(mode);
    // Leaves the map with the document's colours only; color() supplies the others when asked.
    c.colors.clear();

    // Returns false only for a value of the wrong type. A missing key is a success that leaves the
    // default in `out`; read_number works the same way and takes whole numbers as well as
    // fractions.
    auto read_text = [&](const char* key, std::string& out) -> bool {
        auto it = doc.find(key);
        if (it == doc.end()) return true;
        if (!it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    auto read_number = [&](const char* key, float& out) -> bool {
        auto it = doc.find(key);
        if (it == doc.end()) return true;
        if (!it->is_number()) return false;
        out = it->get<float>();
        return true;
    };
    if (!read_text("name", c.name)) return fail("\"name\" is not a text");
    if (!read_text("font.family", c.font_family)) return fail("\"font.family\" is not a text");
    if (!read_text("mono_font.family", c.mono_font_family)) {
        return fail("\"mono_font.family\" is not a text");
    }
    if (!read_number("font.size", c.font_size)) return fail("\"font.size\" is not a number");
    if (!read_number("mono_font.size", c.mono_font_size)) {
        return fail("\"mono_font.size\" is not a number");
    }
    if (!read_number("radius", c.radius)) return fail("\"radius\" is not a number");
    if (!read_number("radius.lg", c.radius_lg)) return fail("\"radius.lg\" is not a number");
    if (auto it = doc.find("shadow"); it != doc.end()) {
        if (!it->is_boolean()) return fail("\"shadow\" is not a boolean");
        c.shadow = it->get<bool>();
    }
    if (auto it = doc.find("colors"); it != doc.end()) {
        if (!it->is_object()) return fail("\"colors\" is not an object");
        for (const auto& [key, value] : it->items()) {
            Color color;
            if (!value.is_string()) return fail("the colour \"" + key + "\" is not a text");
            // Refers to the string inside the document without a copy; get_ref needs the type
            // check above.
            const auto& hex = value.get_ref<const std::string&>();
            if (!parse_hex_color(hex.data(), hex.size(), color)) {
                return fail("the colour \"" + key + "\" is not #RRGGBB or #RRGGBBAA: " + hex);
            }
            // Keys unknown to the kit are kept too, so a page can look up colours of its own.
            c.colors.insert_or_assign(key, color);
        }
    }
    return c;
}

// Changes only the stored configuration. The active one is a separate copy, so replacing the
// current mode's theme shows nothing until set_theme_mode is called again.
void set_theme_config(ThemeMode mode, ThemeConfig config) {
    (mode == ThemeMode::Dark ? state().dark : state().light) = std::move(config);
}

void set_theme_mode(ThemeMode mode) {
    auto& s = state();
    // The copy is made before the theme is applied, so theme() already gives the new values while
    // Qt restyles the widgets.
    s.active = mode == ThemeMode::Dark ? s.dark : s.light;
    qt::apply_theme_to_application(s.active);
}

// The reference stays valid for good, but set_theme_mode assigns to the same object, so values
// read through it change with the mode.
const ThemeConfig& theme() {
    return state().active;
}

}  // namespace ui_kit
