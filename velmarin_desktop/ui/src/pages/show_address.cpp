#include "velmarin/pages/show_address.h"

#include "platform/ui_kit/host.h"
#include "velmarin/app_view.h"
#include "velmarin/design.h"
#include "velmarin/qr.h"
#include "velmarin/translation_catalogue.h"
#include "velmarin/widgets.h"

namespace velmarin::pages::show_address {

namespace ui = velmarin_desktop::ui;
using design::c;
using ui_kit::Align;
using ui_kit::Element;

namespace {

constexpr float kRem = 16;

// The address with a zero-width space after each character, so that the label breaks it anywhere:
// an address is one long word, and unbroken it would widen the card past the window. The copy
// button copies the address itself.
std::string breakable(std::string_view address) {
    std::string out;
    out.reserve(address.size() * 4);
    for (std::size_t i = 0; i < address.size(); ++i) {
        out += address[i];
        const bool continues = i + 1 < address.size() && (address[i + 1] & 0xC0) == 0x80;
        if (!continues && i + 1 < address.size()) out += "\u200B";
    }
    return out;
}

void close() {
    backend::Backend::send(ui::msg::GetAddress{ui::page_msg::Close{}});
}

Element check_row(const ui::page::AddressCheck& check) {
    Element verify = ui_kit::button("address-verify", translate("receive.verify.button"))
                         .with_icon("usb")
                         .action([] {
                             backend::Backend::send(ui::msg::GetAddress{ui::page_msg::Verify{}});
                         });
    if (check.state == kChecking) verify.disabled().busy_if();
    Element row = ui_kit::row().items(Align::Center).gap(0.75f * kRem).child(std::move(verify));
    Element column = ui_kit::column().with_id("address-check").child(std::move(row));
    if (check.state == kVerified) {
        column.child(ui_kit::row()
                         .with_id("address-verified")
                         .gap(0.25f * kRem)
                         .items(Align::Center)
                         .text_size(13)
                         .text_color(c(0x2CCCBF))
                         .child(ui_kit::icon("circle-check", kRem))
                         .child(ui_kit::text(translate("receive.verify.verified"))));
    } else if (check.state == kFailed) {
        column.gap(0.75f * kRem)
            .child(widgets::note(true, check.error.value_or("")).with_id("address-check-failed"));
    }
    return column;
}

}  // namespace

Element render(app_view::AppView& view, const ui::page::ShowAddress& page) {
    const bool bitcoin = page.kind == kBitcoin;
    std::shared_ptr<const qr::QrData> code;
    if (view.receive_qr_shown) code = view.qr_for(page.address);

    Element header =
        ui_kit::row()
            .items(Align::Center)
            .gap(0.5f * kRem)
            .child(ui_kit::text(translate("common.receive"))
                       .grow()
                       .min_width(0)
                       .text_size(21)
                       .text_color(c(0xFFFFFF)))
            .child(widgets::pill(bitcoin ? "Bitcoin" : "Liquid").with_id("receive-chain"))
            .child(ui_kit::button("receive-close", "")
                       .with_icon("x")
                       .with_variant(ui_kit::ButtonVariant::Flat)
                       .text_color(c(0xFF7878))
                       .with_tooltip(translate("common.close"))
                       .action(close));

    Element label = ui_kit::row()
                        .items(Align::Center)
                        .gap(0.5f * kRem)
                        .child(ui_kit::text(translate(bitcoin ? "receive.label.bitcoin_address"
                                                              : "receive.label.liquid_address"))
                                   .grow()
                                   .min_width(0)
                                   .text_size(13)
                                   .text_color(c(0x8FB3CC)));
    if (!bitcoin) {
        label.child(ui_kit::row()
                        .with_id("receive-confidential")
                        .gap(0.25f * kRem)
                        .items(Align::Center)
                        .text_size(12)
                        .text_color(c(0x2CCCBF))
                        .child(ui_kit::icon("circle-check", 0.875f * kRem))
                        .child(ui_kit::text(translate("receive.confidential"))));
    }

    Element box = ui_kit::column()
                      .gap(kRem)
                      .padding(kRem)
                      .radius(12)
                      .background(c(0x103652))
                      .border(1, c(0x1C4A6B));
    if (code) {
        box.child(ui_kit::row().justify(ui_kit::Justify::Center).child(
            ui_kit::box()
                .with_id("receive-qr")
                .padding(0.5f * kRem)
                .radius(10)
                .background(c(0xFFFFFF))
                .child(qr::qr_code(code, 200))));
    }
    box.child(ui_kit::text(breakable(page.address))
                  .with_id("receive-address")
                  .min_width(0)
                  .mono()
                  .text_size(15)
                  .text_color(c(0xFFFFFF)));
    box.child(
        ui_kit::row()
            .gap(0.5f * kRem)
            .child(ui_kit::button("address-copy", translate("common.copy"))
                       .with_icon("copy")
                       .action([&view, address = page.address] {
                           if (view.services().copy) view.services().copy(address);
                           view.notice(ui_kit::NoticeKind::Success,
                                       translate("common.address_copied"));
                       }))
            .child(ui_kit::button("address-qr", "")
                       .with_icon("scan-qr-code")
                       .with_tooltip(translate(code ? "receive.qr.hide" : "receive.qr.show"))
                       .action([&view] {
                           view.receive_qr_shown = !view.receive_qr_shown;
                           view.redraw();
                       })));

    Element card = widgets::modal_card(520)
                       .child(std::move(header))
                       .child(std::move(label))
                       .child(std::move(box));
    if (page.check) card.child(check_row(*page.check));
    card.child(widgets::hint(translate(bitcoin ? "receive.note.bitcoin" : "receive.note.liquid")));
    card.child(ui_kit::row()
                   .gap(0.5f * kRem)
                   .justify(ui_kit::Justify::End)
                   .padding(ui_kit::Edges{0.5f * kRem, 0, 0, 0})
                   .child(ui_kit::button("address-close", translate("common.done")).action(close)));
    return card;
}

}  // namespace velmarin::pages::show_address
