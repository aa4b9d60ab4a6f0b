/*
 * Draws the card on which a PIN for a new wallet is entered or skipped, and sends the choice to
 * the backend as an add-wallet message. The card is rebuilt from `error` and `busy` on each
 * render, while the two PIN inputs belong to a form on the root view. Their texts are read only
 * when the user clicks the Set button.
 */
#include "velmarin_desktop/ui/src/pages/new_wallet_pin.h"

#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/pages/settings.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::new_wallet_pin {

namespace ui = velmarin_desktop::ui;
namespace aw = velmarin_desktop::ui::add_wallet_msg;
using ui_kit::Element;

namespace {

constexpr float kRem = 16;

void send(ui::UiAddWallet m) {
    backend::Backend::send(ui::msg::AddWallet{std::move(m)});
}

}  // namespace

Element render(app_view::AppView& view, const std::optional<std::string>& error, bool busy) {
    // Enter in these inputs sends nothing: the form subscribes to no key.
    const settings::PinForm& form = settings::pin_form(view, settings::PinFormMode::NewWallet);
    Element card = widgets::modal_card(480)
                       .child(widgets::modal_title("lock", translate("common.pin_protection")))
                       .child(widgets::hint(translate("pin.hint.new_wallet")))
                       .child(widgets::note(false, translate("common.pin_server_caution")))
                       .child(settings::pin_inputs(form, true, busy));
    // `card` is extended in place here; without an error the card has no such line at all.
    if (error) card.child(widgets::note(true, *error).with_id("new-wallet-pin-error"));
    return std::move(card).child(
        ui_kit::row()
            .gap(0.5f * kRem)
            .child(ui_kit::button("new-wallet-pin-back", translate("common.back"))
                       .with_icon("arrow-left")
                       .disabled(busy)
                       .action([busy] {
                           // `busy` is the value from the render that built this button, checked
                           // again beside the disabled state.
                           if (!busy) send(aw::Cancel{});
                       }))
            .child(ui_kit::box().grow())
            .child(ui_kit::button("new-wallet-pin-skip", translate("pin.button.skip"))
                       .disabled(busy)
                       .action([busy] {
                           if (!busy) send(aw::SkipPin{});
                       }))
            .child(ui_kit::button("new-wallet-pin-set",
                                  translate(busy ? "pin.button.setting" : "pin.button.set"))
                       .with_variant(ui_kit::ButtonVariant::Primary)
                       .disabled(busy)
                       .action([&view, busy] {
                           // The form is looked up again at the click, because it may have been
                           // dropped since the render; a captured `form` reference would then
                           // dangle.
                           if (busy || !view.pin_form) return;
                           // Both texts go out as typed: this handler compares neither their
                           // contents nor their length.
                           send(aw::SetPin{ui::Secret(view.pin_form->pin->text()),
                                           ui::Secret(view.pin_form->confirm->text())});
                       })));
}

}  // namespace velmarin::pages::new_wallet_pin
