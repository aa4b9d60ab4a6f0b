// The Jade accounts popup of the add-wallet wizard: the accounts of the new wallet, ticked in a
// form on the root view that lasts while the model's page stays the same, and Export keys.
#pragma once

#include <functional>
#include <string>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::jade_accounts {

// The user's ticks, and the page they were first taken from.
struct JadeAccountsForm {
    velmarin_desktop::ui::UiPage page;
    velmarin_desktop::ui::AccountFlags accounts;

    // A form of the accounts page `page`; any other page kind is an invariant failure.
    static JadeAccountsForm from(const velmarin_desktop::ui::UiPage& page);
};

ui_kit::Element render(app_view::AppView& view,
                       const velmarin_desktop::ui::page::JadeAccounts& page);
// A checkbox that, while a form exists, sets one of its flags and asks for a redraw.
ui_kit::Element checkbox(app_view::AppView& view, std::string id, std::string label, bool checked,
                         bool enabled, bool velmarin_desktop::ui::AccountFlags::*flag);

}  // namespace velmarin::pages::jade_accounts
