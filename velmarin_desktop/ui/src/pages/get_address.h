// The first receive popup: the user picks the account of the selected wallet that is to receive.
// A choice sends one message; the model answers with the address popup.
#pragma once

#include <vector>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/account.h"

namespace velmarin::pages::get_address {

namespace ui = velmarin_desktop::ui;

// The popup: one choice per Liquid account, then one per Bitcoin account, and Cancel. While not
// `ready` every choice is disabled and busy; Cancel never is.
ui_kit::Element render(bool ready, const std::vector<ui::Account>& accounts,
                       const std::vector<ui::BtcAccount>& btc_accounts);
// The choice of one Liquid account: its button and its hint.
ui_kit::Element account_button(ui::Account account, bool ready);
// The choice of one Bitcoin account.
ui_kit::Element btc_account_button(ui::BtcAccount account, bool ready);

}  // namespace velmarin::pages::get_address
