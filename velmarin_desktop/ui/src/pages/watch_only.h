// The wizard's watch-only popup: descriptors typed or pasted, or a watch-only file opened, with
// what the model found in them. The page judges nothing; the model's answers come back as the
// found accounts, problems and notes. Its one piece of state is the descriptors area on the root
// view, kept while a watch-only page is on the stack, so the typed text survives the switch to a
// file and back.
#pragma once

#include <string_view>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::watch_only {

// The fixed example of the descriptors area, not translated.
inline constexpr std::string_view kPlaceholder =
    "ct(slip77(\u2026),elwpkh([\u2026]xpub\u2026/<0;1>/*))";

// The 560-pixel card: the file row or the descriptors area, the found accounts, the problems as
// error notes and then the notes as cautions, and Back, Open file… and Save.
ui_kit::Element render(app_view::AppView& view, const velmarin_desktop::ui::page::WatchOnly& page);
// The "Descriptors" kicker and the view's area, made on the first call: 4 to 8 lines, each change
// sending the whole text as WatchOnlyText. Disabled while `busy`.
ui_kit::Element descriptors_field(app_view::AppView& view, bool busy);
// The opened file's name and the button that forgets it (disabled while `busy`).
ui_kit::Element file_row(std::string_view file_name, bool busy);
// One found account: a check and its display name.
ui_kit::Element found_row(const velmarin_desktop::ui::AnyAccount& account);

}  // namespace velmarin::pages::watch_only
