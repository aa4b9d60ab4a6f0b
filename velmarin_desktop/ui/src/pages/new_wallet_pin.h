// The add-wallet step that may protect the new wallet's phrase with a PIN, or skip it.
#pragma once

#include <optional>
#include <string>

#include "platform/ui_kit/src/element.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::new_wallet_pin {

// The 480-pixel card over the phrase page: the PIN form in its new-wallet mode, the model's
// error, and Back, Skip and Set PIN, all disabled while the phrase is being locked.
ui_kit::Element render(app_view::AppView& view, const std::optional<std::string>& error, bool busy);

}  // namespace velmarin::pages::new_wallet_pin
