// What the two peg page sources share: their unit size, colours, footer row and the way their
// clicks reach the model. Only those sources include it.
#pragma once

#include "platform/ui_kit/element.h"
#include "velmarin_desktop/ui/msg.h"

namespace velmarin::pages::peg {

inline constexpr float kRem = 16;

// Hands the message to the model.
void send(const velmarin_desktop::ui::UiPeg& message);

// The theme's muted text colour, and its colour of errors.
ui_kit::Color muted();
ui_kit::Color danger();

// The row of a page's last buttons, at its right end, a little apart from what is above.
ui_kit::Element footer_row();

}  // namespace velmarin::pages::peg
