/*
 * Draws the receive popup from the page state and one flag in the view, receive_qr_shown. render
 * fetches the QR code only while that flag is set and hands it to address_card, whose QR button
 * runs the caller's handler; here that handler flips the flag and asks for a redraw, so the next
 * render shows or hides the code. Closing and verifying are sent to the backend as GetAddress
 * messages. The state of a check is read from page.check, which jade_check turns into a button and
 * its result.
 */
#include "velmarin_desktop/ui/src/pages/show_address.h"

#include "platform/ui_kit/src/desktop.h"
#include "platform/ui_kit/src/host.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/qr.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::show_address {

namespace ui = velmarin_desktop::ui;
using design::c;
using ui_kit::Align;
using ui_kit::Element;

namespace {

// The unit of the gaps and paddings below: 0.75f * kRem is 12, for example.
constexpr float kRem = 16;
namespace check = ui::page::address_check;

// Shared by the cross in the header and the Done button, so both ways out send the same message.
void close() {
    backend::Backend::send(ui::msg::GetAddress{ui::page_msg::Close{}});
}

}  // namespace

// Draws one state of the check. Checking disables the button and marks it busy, so a second check
// cannot be started from here meanwhile. Verified adds a tick beside the button and Failed a note
// below it; with either result the button stays enabled and the check can be run again. Any other
// state shows the button alone.
Element jade_check(const ui::page::AddressCheck& state) {
    const bool checking = std::holds_alternative<check::Checking>(state);
    Element verify =
        ui_kit::button("address-verify", translate("receive.verify.button"))
            .with_icon("usb")
            .disabled(checking)
            .busy_if(checking)
            .action([] { backend::Backend::send(ui::msg::GetAddress{ui::page_msg::Verify{}}); });
    Element row = ui_kit::row().items(Align::Center).gap(0.75f * kRem).child(std::move(verify));
    if (std::holds_alternative<check::Verified>(state)) {
        row.child(ui_kit::row()
                      .with_id("address-verified")
                      .gap(0.25f * kRem)
                      .items(Align::Center)
                      .text_size(13)
                      .text_color(c(0x2CCCBF))
                      .child(ui_kit::icon("circle-check", kRem))
                      .child(ui_kit::text(translate("receive.verify.verified")).no_wrap()));
    }
    // The outer column puts a failure text under the button, while the tick above shares the
    // button's row.
    Element column = ui_kit::column().with_id("address-check").child(std::move(row));
    // get_if gives null for the other states, so the gap and the note are added only when there is
    // a failure text.
    if (const auto* failed = std::get_if<check::Failed>(&state)) {
        column.gap(0.75f * kRem)
            .child(widgets::note(true, failed->text).with_id("address-check-failed"));
    }
    return column;
}

// Keeps no state: a null `code` means the QR code is hidden, and the button's tooltip follows from
// that alone. The view is captured by reference in the Copy handler, so it must outlive the card.
Element address_card(app_view::AppView& view, std::string_view address,
                     std::shared_ptr<const qr::QrData> code, std::function<void()> on_qr) {
    Element box = ui_kit::column()
                      .with_id("address-card")
                      .gap(kRem)
                      .padding(kRem)
                      .radius(12)
                      .background(c(0x103652))
                      .border(1, c(0x1C4A6B));
    // Taken before `code` is moved into qr_code below. The moved-from pointer is empty, so testing
    // it later would give the "show" tooltip even with the code on screen.
    const bool shown = code != nullptr;
    if (code) {
        // The white padded box gives the code a light margin against the dark card, which QR
        // scanners need to find its edges.
        box.child(
            ui_kit::row()
                .justify(ui_kit::Justify::Center)
                .child(ui_kit::box()
                           .with_id("receive-qr")
                           .padding(0.5f * kRem)
                           .radius(10)
                           .background(c(0xFFFFFF))
                           .child(qr::qr_code(std::move(code), 200).with_id("receive-qr-code"))));
    }
    box.child(ui_kit::text(widgets::breakable(address))
                  .with_id("receive-address")
                  .min_width(0)
                  .mono()
                  .text_size(15)
                  .text_color(c(0xFFFFFF)));
    box.child(ui_kit::row()
                  .gap(0.5f * kRem)
                  .child(ui_kit::button("address-copy", translate("common.copy"))
                             .with_icon("copy")
                             .grow()
                             .action([&view, whole = std::string(address)] {
                                 // `whole` is the handler's own copy, since `address` is only a
                                 // view and may be gone when the button is pressed. It is the
                                 // address as given, not the text prepared for wrapping that is
                                 // drawn above.
                                 ui_kit::copy_text(whole);
                                 view.notice(ui_kit::NoticeKind::Success,
                                             translate("common.address_copied"));
                             }))
                  .child(ui_kit::button("address-qr", "")
                             .with_icon("scan-qr-code")
                             .with_tooltip(translate(shown ? "receive.qr.hide" : "receive.qr.show"))
                             .action(std::move(on_qr))));
    return box;
}

// Builds the card from top to bottom: header, label, address card, the device check if there is
// one, the note for the chain, and Done.
Element render(app_view::AppView& view, const ui::page::ShowAddress& page) {
    const bool bitcoin = page.bitcoin;
    std::shared_ptr<const qr::QrData> code;
    // The code stays null while hidden, so qr_for is asked only when the code will be drawn.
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
    // The confidential mark belongs to Liquid addresses only; a Bitcoin address gets the plain
    // label.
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

    // address_card does not touch the flag itself. Without the redraw the flip would not show
    // until something else caused a render.
    Element box = address_card(view, page.address, std::move(code), [&view] {
        view.receive_qr_shown = !view.receive_qr_shown;
        view.redraw();
    });

    Element card = widgets::modal_card(520)
                       .child(std::move(header))
                       .child(std::move(label))
                       .child(std::move(box));
    // A page without a check state gets no Verify button at all, which differs from a check that
    // has not been run.
    if (page.check) card.child(jade_check(*page.check));
    card.child(widgets::hint(translate(bitcoin ? "receive.note.bitcoin" : "receive.note.liquid")));
    card.child(ui_kit::row()
                   .gap(0.5f * kRem)
                   .justify(ui_kit::Justify::End)
                   .padding(ui_kit::Edges{0.5f * kRem, 0, 0, 0})
                   .child(ui_kit::button("address-close", translate("common.done")).action(close)));
    return card;
}

}  // namespace velmarin::pages::show_address
