/*
 * Builds the card for picking a hardware device from the page's list of names. The error, the
 * searching row and the device rows are decided separately, so an error can stand above either of
 * the other two. The card keeps no state and does no scanning itself: it shows what the page
 * holds, and clicks go to the backend as messages of the add-wallet flow.
 */
#include "velmarin_desktop/ui/src/pages/connect_jade.h"

#include "platform/ui_kit/src/theme.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::connect_jade {

namespace ui = velmarin_desktop::ui;
using ui_kit::Align;
using ui_kit::Element;

namespace {
// Base length of the card: 0.75f * kRem is 12 and 0.8125f * kRem is 13.
constexpr float kRem = 16;
}

Element device_row(std::size_t index, std::string_view name) {
    const ui_kit::ThemeConfig& theme = ui_kit::theme();
    // The border is drawn from the start in a quiet colour, so hovering changes colours alone and
    // the row keeps its size.
    return ui_kit::row()
        .with_id(ui_kit::element_id("jade-device", index))
        .full_width()
        .gap(0.75f * kRem)
        .items(Align::Center)
        .padding(ui_kit::all(0.75f * kRem))
        .radius(8)
        .border(1, ui_kit::rgb(0x14344E))
        .cursor(ui_kit::Cursor::Pointer)
        .hover(ui_kit::HoverStyle{.background = ui_kit::rgb(0x0B2B45),
                                  .border_color = theme.color("accent"),
                                  .text_color = std::nullopt})
        .action([device = std::string(name)] {
            // The name was copied when the row was built, since the view passed in may be gone by
            // the time of a click. Sending the name and not the index means that a list reordered
            // in the meantime cannot turn the click into another device.
            backend::Backend::send(ui::msg::AddWallet{ui::add_wallet_msg::SelectJade{device}});
        })
        .child(ui_kit::box()
                   .padding(ui_kit::all(0.5f * kRem))
                   .radius(6)
                   .background(ui_kit::rgb(0x0B2B45))
                   .child(ui_kit::icon("usb", kRem)))
        .child(ui_kit::column()
                   .grow()
                   .min_width(0)
                   .gap(0.125f * kRem)
                   .child(ui_kit::text("Blockstream Jade").weight(600))
                   .child(ui_kit::text(std::string(name))
                              .wrap_anywhere()
                              .text_size(0.8125f * kRem)
                              .text_color(ui_kit::rgb(0x8FB3CC))));
}

Element render(const ui::page::ConnectJade& page) {
    Element card = widgets::modal_card(480)
                       .child(widgets::modal_title("usb", translate("common.connect_jade")))
                       .child(widgets::hint(translate("jade.hint.plug_in")));
    // A failed scan does not empty the card: the message is put above the list, and devices found
    // earlier stay there to be chosen.
    if (page.error) {
        card.child(ui_kit::row()
                       .with_id("connect-jade-error")
                       .items(Align::Start)
                       .gap(0.5f * kRem)
                       .text_size(0.875f * kRem)
                       .text_color(ui_kit::theme().color("danger"))
                       .child(ui_kit::icon("circle-alert", kRem))
                       .child(ui_kit::box().grow().min_width(0).child(ui_kit::text(
                           translate("jade.error.scan_failed", {{"error", *page.error}})))));
    }
    Element devices = ui_kit::column().with_id("connect-jade-devices").gap(0.75f * kRem);
    // This depends on the list alone, so the spinner is also shown below an error while no device
    // is known.
    if (page.devices.empty()) {
        devices.child(ui_kit::row()
                          .with_id("connect-jade-searching")
                          .full_width()
                          .gap(0.75f * kRem)
                          .centered()
                          .padding(ui_kit::Edges{1.5f * kRem, 0, 1.5f * kRem, 0})
                          .child(ui_kit::spinner())
                          .child(widgets::hint(translate("jade.busy.searching"))));
    }
    // The position goes into the row's id, so two devices with the same name still get different
    // ids.
    for (std::size_t i = 0; i < page.devices.size(); ++i) {
        devices.child(device_row(i, page.devices[i]));
    }
    // The column is moved into the card, so the rows must have been added before this point.
    card.child(std::move(devices));
    card.child(ui_kit::row()
                   .gap(0.5f * kRem)
                   .justify(ui_kit::Justify::End)
                   .padding(ui_kit::Edges{0.5f * kRem, 0, 0, 0})
                   .child(ui_kit::button("connect-jade-back", translate("common.back")).action([] {
                       // Back sends the flow's Cancel message; the card itself does not know which
                       // step came before it.
                       backend::Backend::send(ui::msg::AddWallet{ui::add_wallet_msg::Cancel{}});
                   })));
    return card;
}

}  // namespace velmarin::pages::connect_jade
