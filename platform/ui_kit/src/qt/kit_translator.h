// Qt's own widget texts (the context menu of line and text edits, the standard dialog buttons)
// spoken in the kit's language: a translator that the kit installs in the application maps them
// to kit keys and answers with ui_kit::texts.
#pragma once

#include <optional>
#include <string_view>

namespace ui_kit::qt {

// Installs the translator once; later calls do nothing. Needs the application object.
void install_translator();

// Makes `code` the kit's language and has Qt re-translate every widget: the translator is
// installed anew, which sends each widget a language-change event; menus made from then on use
// the new texts.
void set_language(std::string_view code);

// The kit key that a Qt text of `context` maps to ("QLineEdit", "&Copy" -> "menu.copy"), or
// nothing for texts the kit leaves to Qt.
std::optional<std::string_view> kit_key_of(std::string_view context, std::string_view source);

}  // namespace ui_kit::qt
