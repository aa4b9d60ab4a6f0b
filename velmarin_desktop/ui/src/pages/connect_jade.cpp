#include "velmarin/pages/connect_jade.h"

#include "platform/ui_kit/theme.h"
#include "velmarin/backend.h"
#include "velmarin/pages/standins.h"
#include "velmarin/translation_catalogue.h"
#include "velmarin/widgets.h"

namespace velmarin::pages::connect_jade {

namespace ui = velmarin_desktop::ui;
using ui_kit::Align;
using ui_kit::Element;

namespace {
constexpr float kRem = 16;
}

Element render(const ui::page::ConnectJade& page) {
    Element card = widgets::modal_card(480)
                       .child(widgets::modal_title("usb", translate("common.connect_jade")))
                       .child(widgets::hint(translate("jade.hint.plug_in")));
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
    for (std::size_t i = 0; i < page.devices.size(); ++i) {
        devices.child(device_row(i, page.devices[i]));
    }
    card.child(std::move(devices));
    card.child(ui_kit::row()
                   .gap(0.5f * kRem)
                   .justify(ui_kit::Justify::End)
                   .padding(ui_kit::Edges{0.5f * kRem, 0, 0, 0})
                   .child(ui_kit::button("connect-jade-back", translate("common.back")).action([] {
                       backend::Backend::send(ui::msg::AddWallet{ui::add_wallet_msg::Cancel{}});
                   })));
    return card;
}

}  // namespace velmarin::pages::connect_jade
