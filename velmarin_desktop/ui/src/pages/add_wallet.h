// The add-wallet wizard's first popup: the four ways to add a wallet, and Cancel. Nothing on it
// is ever disabled; each button sends one message and the wizard decides.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/msg.h"

namespace velmarin::pages::add_wallet {

// The 480-pixel card: create, import, Jade and watch-only, in that order, then Cancel.
ui_kit::Element render();
// One option: the icon in a tinted tile, the title and under it the muted hint; a click sends
// `message()`.
ui_kit::Element option(std::string id, std::string_view icon, std::string_view title,
                       std::string_view hint, velmarin_desktop::ui::UiAddWallet (*message)());

}  // namespace velmarin::pages::add_wallet
