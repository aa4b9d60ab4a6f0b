// The terms page a new user must accept before anything else shows, the base page that replaces
// the application when its start fails, and the error popup over any page. None keeps state.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/ui_kit/src/element.h"

namespace velmarin::pages {

namespace terms {
// The fixed English terms: two paragraphs separated by one blank line.
extern const std::string_view kText;
// The paragraphs of `text` split on each blank line, each unchanged.
std::vector<std::string_view> paragraphs(std::string_view text);
// The 620-pixel card over the whole window: title, the scrolling text, Exit and I agree.
ui_kit::Element render();
}  // namespace terms

namespace fatal_error {
// The 560-pixel card over the whole window: badge, title, hint and the message; no action.
ui_kit::Element render(std::string_view text);
}  // namespace fatal_error

namespace error_popup {
// The 440-pixel card with the message and OK ("error-ok" and the page's index in the stack).
ui_kit::Element render(std::string_view text, std::size_t index);
}  // namespace error_popup

}  // namespace velmarin::pages
