// The PIN prompt: shown while an action of an open wallet waits for the keys of a PIN-locked
// seed. Its one masked input lives on the root view from the prompt's first render until a page
// stack without a prompt arrives, so a wrong PIN leaves the typed text in place.
#pragma once

#include <memory>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::enter_pin {

// The 440-pixel card: the wallet and purpose, the input, the model's error, Cancel and Unlock.
ui_kit::Element render(app_view::AppView& view, const velmarin_desktop::ui::page::EnterPin& page);
// The view's prompt input, made (empty, masked, Enter and Ctrl+Enter submitting) when it has none.
const std::shared_ptr<ui_kit::TextInput>& field(app_view::AppView& view);
// Sends Submit with the input's whole text.
void submit(const ui_kit::TextInput& input);

}  // namespace velmarin::pages::enter_pin
