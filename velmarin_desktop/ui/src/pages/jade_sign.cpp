/*
 * Builds the signing popup from the page alone and keeps no state between renders, so a new step,
 * address or note appears when a new page is rendered. An address in the page turns the popup into
 * an address check: it changes the title and adds the box to compare with. The only message sent
 * is Cancel.
 */
#include "velmarin_desktop/ui/src/pages/jade_sign.h"

#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::jade_sign {

namespace ui = velmarin_desktop::ui;
using Step = ui::page::JadeSignStep;
using ui_kit::Element;

namespace {
constexpr float kRem = 16;
}

// The wallet name is used by the Connect text alone; the other steps ignore it. A value outside
// the enumerators gives an empty text.
std::string step_text(Step step, std::string_view wallet) {
    switch (step) {
        case Step::Connect:
            return translate("jade.sign.connect", {{"wallet", std::string(wallet)}});
        case Step::Connecting:
            return translate("jade.busy.connecting");
        case Step::Unlock:
            return translate("jade.sign.unlock");
        case Step::Prepare:
            return translate("jade.sign.prepare");
        case Step::Register:
            return translate("jade.sign.register");
        case Step::Confirm:
            return translate("jade.sign.confirm");
        case Step::Compare:
            return translate("jade.verify.compare");
    }
    return {};
}

Element render(const ui::page::JadeSign& page) {
    Element card = widgets::modal_card(440).child(widgets::modal_title(
        "usb", translate(page.address ? "jade.verify.title" : "jade.sign.title")));
    // Fixed-width type makes the characters easier to compare with the device, and wrapping
    // anywhere is needed because an address is one long word without spaces.
    if (page.address) {
        card.child(ui_kit::box()
                       .with_id("jade-sign-address")
                       .padding(ui_kit::all(0.75f * kRem))
                       .radius(8)
                       .background(ui_kit::rgb(0x0B2B45))
                       .text_color(ui_kit::rgb(0xE6F1F8))
                       .mono()
                       .text_size(14)
                       .child(ui_kit::text(*page.address).wrap_anywhere()));
    }
    // The spinner turns at every step, including those where the user has to act on the device.
    card.child(ui_kit::row()
                   .with_id("jade-sign-step")
                   .gap(0.5f * kRem)
                   .items(ui_kit::Align::Center)
                   .child(ui_kit::spinner())
                   .child(widgets::hint(step_text(page.step, page.wallet))));
    if (page.note) card.child(widgets::note(true, *page.note).with_id("jade-sign-note"));
    return std::move(card).child(
        ui_kit::row()
            .justify(ui_kit::Justify::End)
            .child(ui_kit::button("jade-sign-cancel", translate("common.cancel")).action([] {
                backend::Backend::send(ui::msg::JadeSign{ui::UiJadeSign::Cancel});
            })));
}

}  // namespace velmarin::pages::jade_sign
