// Stand-ins until the peg status page is built: each renderer draws a plain card whose element
// id is "standin-" and its page kind ("standin-peg"), so that stacks can be checked, and each
// form is an empty shell. The issue that builds a page replaces its namespace here with its own
// header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui_kit/element.h"
#include "platform/ui_kit/scroll_state.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages {

namespace ui = velmarin_desktop::ui;
using app_view::AppView;
using ui_kit::Element;

// The stand-in card of a page kind.
Element standin(std::string_view kind);

namespace peg_status {
struct PegStatusForm {};
Element render(AppView& view, const ui::page::PegStatus& page);
}  // namespace peg_status

}  // namespace velmarin::pages
