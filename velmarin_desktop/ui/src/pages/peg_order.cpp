// The created peg order: where someone else pays the deposit, or what the wallet is about to
// send, with the buttons of the funding stage.
#include <string>
#include <utility>

#include "platform/ui_kit/src/theme.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/pages/peg.h"
#include "velmarin_desktop/ui/src/pages/peg_parts.h"
#include "velmarin_desktop/ui/src/qr.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::peg {

using ui_kit::Align;
using ui_kit::Element;

namespace {

// The result is a catalogue key, which render_order passes to translate. Sending leaves the switch
// and shares the last return, so there is a value on each path without a default label, and a
// compiler that warns about unhandled enumerators can still point out a new stage.
const char* stage_note(ui::TxStage stage) {
    switch (stage) {
        case ui::TxStage::External:
            return "peg.note.external";
        case ui::TxStage::Ready:
            return "peg.note.ready";
        case ui::TxStage::Signing:
            return "peg.note.signing";
        case ui::TxStage::Sending:
            break;
    }
    return "peg.note.sending";
}

// The deposit address with its code, when it fits one, and Copy.
Element address_box(app_view::AppView& view, const std::string& address,
                    std::shared_ptr<const qr::QrData> code) {
    const ui_kit::ThemeConfig& theme = ui_kit::theme();
    Element box = ui_kit::column()
                      .with_id("peg-address-box")
                      .gap(0.75f * kRem)
                      .padding(0.75f * kRem)
                      .radius(theme.radius)
                      .border(1, theme.color("border"))
                      .background(theme.color("muted.background"));
    // Only the picture depends on the code: with a null pointer the box still shows the address
    // text and Copy. The pointer is moved into qr_code, so it must not be read after this block.
    if (code) {
        // The background is a literal white and not a theme colour, because a scanner needs a
        // light margin around the code whatever the theme.
        box.child(ui_kit::row()
                      .justify(ui_kit::Justify::Center)
                      .child(ui_kit::box()
                                 .with_id("peg-address-qr")
                                 .padding(0.5f * kRem)
                                 .background(ui_kit::rgba(0xFFFFFFFF))
                                 .child(qr::qr_code(std::move(code), 180))));
    }
    return std::move(box)
        .child(ui_kit::text(address)
                   .with_id("peg-address-text")
                   .mono()
                   .text_size(0.875f * kRem)
                   .wrap_anywhere())
        .child(ui_kit::row().child(ui_kit::button("peg-address-copy", translate("common.copy"))
                                       .with_icon("copy")
                                       .with_variant(ui_kit::ButtonVariant::Outlined)
                                       .action(copy_address(view, address))));
}

}  // namespace

Element render_order(app_view::AppView& view, const ui::PegOrder& order) {
    const bool external = order.tx_stage == ui::TxStage::External;
    Element card = widgets::modal_card(560)
                       .child(widgets::modal_title("bridge", translate("common.peg_in_out")))
                       .child(widgets::hint(direction_text(order.peg_out)).with_id("peg-hint"));
    // In the other stages the wallet itself pays the peg address, so the address, its code and
    // Copy are left out.
    if (external) {
        card.child(section_label(translate("peg.label.peg_address")))
            .child(address_box(view, order.peg_address, view.qr_for(order.peg_address)));
    }
    Element rows = ui_kit::column()
                       .with_id("peg-order-rows")
                       .gap(0.25f * kRem)
                       .child(info_row(translate("peg.label.from"), order.from))
                       .child(info_row(translate("common.to"), order.to));
    // The fee rows bring their labels ready made in the order, so unlike the rows around them they
    // are not translated here.
    for (const ui::PegFeeRow& r : order.rows) rows.child(info_row(r.label, r.value));
    rows.child(info_row(translate("common.order"), order.order_id));
    card.child(std::move(rows))
        .child(widgets::hint(translate(stage_note(order.tx_stage))).with_id("peg-note"));

    Element footer = footer_row();
    // Done sends the same Close as Cancel in the other branch, and the message carries nothing
    // about whether the deposit was paid.
    if (external) {
        footer.child(ui_kit::button("peg-done", translate("common.done"))
                         .with_variant(ui_kit::ButtonVariant::Primary)
                         .action([] { send(ui::page_msg::Close{}); }));
    } else {
        // Ready is the one stage in which Send can be pressed. Signing, for example, gives false
        // here, so the button reads peg.button.sending and is disabled, which keeps a second Send
        // from being raised while the first is at work. The note above still tells Signing from
        // Sending.
        const bool ready = order.tx_stage == ui::TxStage::Ready;
        footer
            .child(ui_kit::button("peg-cancel", translate("common.cancel"))
                       .with_variant(ui_kit::ButtonVariant::Flat)
                       .action([] { send(ui::page_msg::Close{}); }))
            .child(
                ui_kit::button("peg-send", translate(ready ? "common.send" : "peg.button.sending"))
                    .with_variant(ui_kit::ButtonVariant::Primary)
                    .disabled(!ready)
                    .action([] { send(ui::page_msg::Send{}); }));
    }
    return std::move(card).child(std::move(footer));
}

}  // namespace velmarin::pages::peg
