/*
 * Builds the PIN card from the model's page and sends what the user does back to the model. The
 * text lives in an input stored on the view, so repainting the card keeps it. Enter in the input
 * and the Unlock button both end in submit; Cancel sends its own message and leaves the input
 * alone.
 */
#include "velmarin_desktop/ui/src/pages/enter_pin.h"

#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::enter_pin {

namespace ui = velmarin_desktop::ui;
using ui_kit::Element;

namespace {
constexpr float kRem = 16;
}

// Returns a reference to the view's own pointer, not a copy, so it shows whatever the view holds
// later. The Enter handler is attached only on creation; attaching it at each render would send
// one Submit per render for a single key press.
const std::shared_ptr<ui_kit::TextInput>& field(app_view::AppView& view) {
    if (!view.pin_input) {
        view.pin_input = ui_kit::TextInput::create(
            {.placeholder = translate("common.pin_placeholder"), .masked = true, .undo = false});
        // The input owns its handlers: a pointer, not a share of it, or it would never be freed
        // (and its text never wiped).
        ui_kit::TextInput* input = view.pin_input.get();
        input->subscribe_enter([input](ui_kit::TextInput::Enter) { submit(*input); });
    }
    return view.pin_input;
}

// Empty text is sent too. The input is only read, so the typed text stays for another try.
void submit(const ui_kit::TextInput& input) {
    backend::Backend::send(ui::msg::EnterPin{ui::enter_pin_msg::Submit{ui::Secret(input.text())}});
}

Element render(app_view::AppView& view, const ui::page::EnterPin& page) {
    const std::shared_ptr<ui_kit::TextInput>& input = field(view);
    Element card =
        widgets::modal_card(440)
            .child(widgets::modal_title("lock", translate("pin.title.enter")))
            .child(widgets::hint(translate(
                "pin.hint.enter", {{"wallet", page.wallet_name}, {"purpose", page.purpose}})))
            .child(ui_kit::text_input(input).with_id("enter-pin-input").disabled(page.busy));
    if (page.error) card.child(widgets::note(true, *page.error).with_id("enter-pin-error"));
    // The click handler outlives this call, so it captures this copy and not the page reference.
    const bool checking = page.busy;
    return std::move(card).child(
        ui_kit::row()
            .gap(0.5f * kRem)
            .justify(ui_kit::Justify::End)
            .child(ui_kit::button("enter-pin-cancel", translate("common.cancel")).action([] {
                backend::Backend::send(ui::msg::EnterPin{ui::enter_pin_msg::Cancel{}});
            }))
            .child(ui_kit::button("enter-pin-unlock",
                                  translate(checking ? "common.checking" : "common.unlock"))
                       .with_variant(ui_kit::ButtonVariant::Primary)
                       .disabled(checking)
                       .action([&view, checking] {
                           // The input is looked up again at the click, since the view may have
                           // dropped it after the card was built.
                           if (!checking && view.pin_input) submit(*view.pin_input);
                       })));
}

}  // namespace velmarin::pages::enter_pin
