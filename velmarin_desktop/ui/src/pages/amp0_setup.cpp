/*
 * Builds a small waiting card from an optional error text and keeps no state between calls. The
 * spinner line is there with or without an error, and the way out is a message to the backend,
 * which leaves any change of page to the receiver.
 */
#include "velmarin_desktop/ui/src/pages/amp0_setup.h"

#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::amp0_setup {

namespace ui = velmarin_desktop::ui;
using design::c;
using ui_kit::Align;
using ui_kit::Element;

namespace {
// Base length of the card: 0.75f * kRem is 12 and 0.875f * kRem is 14.
constexpr float kRem = 16;
}

Element render(const std::optional<std::string>& error) {
    Element card = widgets::modal_card(440)
                       .child(widgets::modal_title("server", translate("amp0_setup.title")))
                       .child(ui_kit::row()
                                  .with_id("amp0-setup-status")
                                  .items(Align::Center)
                                  .gap(0.75f * kRem)
                                  .child(ui_kit::spinner())
                                  .child(ui_kit::box().grow().min_width(0).child(
                                      widgets::hint(translate("amp0_setup.status.creating")))));
    // The error is added below the spinner and does not replace it, since the attempt goes on.
    // Presence alone decides, so an empty string would still show the row.
    if (error) {
        card.child(ui_kit::row()
                       .with_id("amp0-setup-error")
                       .items(Align::Start)
                       .gap(0.5f * kRem)
                       .text_size(0.875f * kRem)
                       .text_color(c(0xFF7878))
                       .child(ui_kit::icon("circle-alert", kRem))
                       .child(ui_kit::box().grow().min_width(0).child(ui_kit::text(
                           translate("amp0_setup.error.retrying", {{"error", *error}})))));
    }
    return std::move(card).child(
        ui_kit::row()
            .justify(ui_kit::Justify::End)
            .child(ui_kit::button("amp0-setup-cancel", translate("common.cancel")).action([] {
                // Cancel carries no data and nothing is closed here; the card stays until another
                // page is drawn.
                backend::Backend::send(ui::msg::AddWallet{ui::add_wallet_msg::Cancel{}});
            })));
}

}  // namespace velmarin::pages::amp0_setup
