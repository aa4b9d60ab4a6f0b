/*
 * Builds the popup from the page the model sends and from one form on the root view that outlives
 * a render. Each render first brings that form into step with the page, then takes the device's
 * details and the busy state from the page itself. A pick in the radio group writes to the form
 * and asks for a redraw; the unlock button reads the form only when clicked, so it sends the
 * latest pick. The handlers capture the view and look the form up again, because a later render
 * may have replaced it.
 */
#include "velmarin_desktop/ui/src/pages/jade_device.h"

#include <algorithm>

#include "platform/ui_kit/src/theme.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::jade_device {

namespace ui = velmarin_desktop::ui;
namespace aw = velmarin_desktop::ui::add_wallet_msg;
using ui_kit::Element;

namespace {

constexpr float kRem = 16;
constexpr std::uint32_t kMuted = 0x8FB3CC;

// The form in step with the page: a new device or another list of choices starts again from the
// first choice; anything else keeps the user's pick.
JadeDeviceForm& sync_form(app_view::AppView& view, const ui::page::JadeDevice& page) {
    // Filtered before the comparison below, because the form stores the filtered list. Comparing
    // the page's raw list would find a difference on every render where it holds Regtest, and the
    // user's pick would be lost each time.
    std::vector<Network> choices;
    std::copy_if(page.networks.begin(), page.networks.end(), std::back_inserter(choices),
                 [](Network n) { return n != Network::Regtest; });
    auto& form = view.jade_device_form;
    // The test for no form comes first and guards the two dereferences. The lists are compared in
    // order, so the same networks in another order also reset the pick; a change of details or
    // busy state does not.
    if (!form || form->device != page.name || form->choices != choices) {
        // Copied out before `choices` is moved into the form. With no choices the form still holds
        // Mainnet, and that is what the unlock button then sends.
        const Network first = choices.empty() ? Network::Mainnet : choices.front();
        form = JadeDeviceForm{page.name, std::move(choices), first};
    }
    return *form;
}

// A device that is not initialised is reported as such whatever its lock flag says, so this test
// must stay ahead of the one for locked.
std::string status_text(const ui::page::JadeDetails& details) {
    if (!details.initialised) return translate("jade.status.not_initialized");
    if (details.locked) return translate("jade.status.locked");
    return translate("jade.status.unlocked");
}

}  // namespace

std::string_view network_name(Network network) {
    switch (network) {
        case Network::Mainnet:
            return "Liquid";
        case Network::Testnet:
            return "Liquid Testnet";
        case Network::Regtest:
            return "Regtest";
    }
    return "Liquid";
}

// Both views are copied into strings before the element is returned, so a caller may pass a
// temporary such as a translated text. The value wraps at any character, since an identifier may
// have no spaces to break at.
Element info_row(std::string_view label, std::string_view value) {
    return ui_kit::row()
        .gap(0.5f * kRem)
        .text_size(0.875f * kRem)
        .child(ui_kit::box()
                   .width(ui_kit::px(96))
                   .text_color(ui_kit::rgb(kMuted))
                   .child(ui_kit::text(std::string(label))))
        .child(ui_kit::box().grow().min_width(0).child(
            ui_kit::text(std::string(value)).wrap_anywhere()));
}

Element render(app_view::AppView& view, const ui::page::JadeDevice& page) {
    const JadeDeviceForm& form = sync_form(view, page);
    // Nothing can be picked or unlocked until the device has reported its details, nor while a
    // connect or unlock is running.
    const bool inputs_disabled = !page.details || page.busy != ui::page::JadeBusy::None;
    // Changes only the button's label and icon: the click sends JadeUnlock in both cases. Without
    // details it is false, so the button reads Continue while disabled.
    const bool needs_unlock = page.details && page.details->locked;

    Element info = ui_kit::column().with_id("jade-device-info").gap(0.375f * kRem);
    info.child(info_row(translate("common.port"), page.name));
    if (page.details) {
        info.child(info_row(translate("jade.label.firmware"), page.details->firmware));
        info.child(info_row(translate("jade.label.device_id"), page.details->device_id));
        info.child(info_row(translate("common.status"), status_text(*page.details))
                       .with_id("jade-device-status"));
    }
    Element card = widgets::modal_card(480)
                       .child(widgets::modal_title("usb", "Blockstream Jade"))
                       .child(std::move(info));

    if (!form.choices.empty()) {
        Element network =
            ui_kit::column()
                .gap(0.5f * kRem)
                .child(
                    ui_kit::text(translate("common.network")).text_size(0.875f * kRem).weight(500));
        // A single choice is shown as plain text. It equals `form.selected`, which sync_form set
        // to the first choice and which no radio group is there to change.
        if (form.choices.size() == 1) {
            network.child(ui_kit::text(std::string(network_name(form.selected)))
                              .with_id("jade-network-name"));
            network.child(widgets::hint(translate("jade.hint.network_bound")));
        } else {
            std::vector<std::string> labels;
            for (const Network n : form.choices) labels.emplace_back(network_name(n));
            // The selection is the first choice or one picked by index from the same list, so it
            // is found and the index is in range: Testnet in [Mainnet, Testnet] gives 1.
            const auto at = std::find(form.choices.begin(), form.choices.end(), form.selected);
            network.child(ui_kit::radio_group("jade-network", std::move(labels),
                                              static_cast<std::size_t>(at - form.choices.begin()))
                              .disabled(inputs_disabled)
                              .on_pick([&view](std::size_t picked) {
                                  // The index was counted in the list this group was built from;
                                  // the form may since hold a shorter one, so it is checked
                                  // against the current list.
                                  if (!view.jade_device_form ||
                                      picked >= view.jade_device_form->choices.size()) {
                                      return;
                                  }
                                  view.jade_device_form->selected =
                                      view.jade_device_form->choices[picked];
                                  // The pick lives on the view and sends no message, so the redraw
                                  // has to be asked for here.
                                  view.redraw();
                              }));
            network.child(widgets::hint(translate("jade.hint.network_unbound")));
        }
        card.child(std::move(network));
    }

    if (page.busy != ui::page::JadeBusy::None) {
        const char* key = page.busy == ui::page::JadeBusy::Connecting ? "jade.busy.connecting"
                                                                      : "jade.busy.unlocking";
        card.child(ui_kit::row()
                       .with_id("jade-device-busy")
                       .gap(0.5f * kRem)
                       .items(ui_kit::Align::Center)
                       .child(ui_kit::spinner())
                       .child(widgets::hint(translate(key))));
    }

    Element unlock = ui_kit::button("jade-device-unlock",
                                    translate(needs_unlock ? "common.unlock" : "common.continue"))
                         .with_icon(needs_unlock ? "lock-open" : "arrow-right")
                         .with_variant(ui_kit::ButtonVariant::Primary)
                         .disabled(inputs_disabled)
                         .busy_if(page.busy == ui::page::JadeBusy::Unlocking)
                         .action([&view] {
                             if (!view.jade_device_form) return;
                             backend::Backend::send(ui::msg::AddWallet{
                                 aw::JadeUnlock{view.jade_device_form->selected}});
                         });
    // Back does not depend on `inputs_disabled`, so the user can leave while the device is
    // connecting or unlocking.
    return std::move(card).child(
        ui_kit::row()
            .gap(0.5f * kRem)
            .child(ui_kit::button("jade-device-back", translate("common.back"))
                       .with_icon("arrow-left")
                       .action([] { backend::Backend::send(ui::msg::AddWallet{aw::Cancel{}}); }))
            .child(ui_kit::box().grow())
            .child(std::move(unlock)));
}

}  // namespace velmarin::pages::jade_device
