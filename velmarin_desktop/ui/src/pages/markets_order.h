// The trading blocks of the Markets page and its order review: the popup that states what a
// market order delivers and receives at the frozen quote, with Cancel and Accept.
#pragma once

#include "platform/ui_kit/element.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin::pages::markets {

namespace ui = velmarin_desktop::ui;

// The review popup of a market order. It checks nothing: an expired quote (`valid_for` 0) still
// offers Accept, which the model answers; both buttons wait while the acceptance runs.
ui_kit::Element render_review(const ui::page::MarketOrderReview& review);

}  // namespace velmarin::pages::markets
