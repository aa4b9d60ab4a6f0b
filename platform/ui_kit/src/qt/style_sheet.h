// Internal to the renderer: turning theme values into the toolkit's colours, fonts and the
// application style sheet. Includes Qt; never included outside platform/ui_kit.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "platform/ui_kit/src/color.h"
#include "platform/ui_kit/src/element.h"
#include "platform/ui_kit/src/theme.h"

namespace ui_kit::qt {

inline QColor to_qcolor(Color c) {
    return QColor(c.r, c.g, c.b, c.a);
}

// "rgba(r, g, b, a)" for style sheets.
QString css(Color c);

// The font of a resolved text style, with the theme's families and sizes for what it leaves
// unset.
QFont make_font(const TextStyle& style, const ThemeConfig& theme);

// Sets the application's font, palette and the style sheet of the kit's own controls.
void apply_theme_to_application(const ThemeConfig& theme);

}  // namespace ui_kit::qt
