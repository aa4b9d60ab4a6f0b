/*
 * Lets the user tick the accounts whose keys are to be exported and sends the ticked set to the
 * model. The ticks live in a form on the view, filled from the page and changed by the checkboxes,
 * and the model learns of them only when Continue is pressed. Each tick redraws the view, so
 * render reads the form again and updates the hints, the "no account" message and the button. A
 * page unlike the one the form was made from replaces the form, and with it the ticks.
 */
#include "velmarin_desktop/ui/src/pages/jade_accounts.h"

#include <algorithm>
#include <utility>

#include "platform/base/src/assert.h"
#include "platform/ui_kit/src/theme.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/pages/jade_device.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::jade_accounts {

namespace ui = velmarin_desktop::ui;
namespace aw = velmarin_desktop::ui::add_wallet_msg;
using ui::AccountFlags;
using ui_kit::Element;

namespace {

constexpr float kRem = 16;

// The label, then the checkboxes side by side, as many to a line as `lines` says: the kit's
// wrapping row does not grow for its second line inside the card, so the lines are laid out here
// (the long AMP labels each on a line of their own).
Element section(std::string label, std::vector<Element> boxes, std::vector<std::size_t> lines) {
    // With four boxes and lines {2, 1, 1}, boxes 0 and 1 share the first line, and 2 and 3 get one
    // each. The counts must add up to the number of boxes: any box beyond the sum is left out,
    // while a count that is too high just ends at the last box.
    Element out = ui_kit::column()
                      .gap(0.5f * kRem)
                      .child(ui_kit::text(std::move(label)).text_size(0.875f * kRem).weight(500));
    std::size_t at = 0;
    for (const std::size_t count : lines) {
        Element line = ui_kit::row().gap(0.75f * kRem);
        for (std::size_t i = at; i < std::min(boxes.size(), at + count); ++i) {
            line.child(std::move(boxes[i]));
        }
        at += count;
        out.child(std::move(line));
    }
    return out;
}

}  // namespace

// The page is stored next to its ticks so that render can tell later whether the form still
// belongs to the page shown.
JadeAccountsForm JadeAccountsForm::from(const ui::UiPage& page) {
    const auto* accounts = std::get_if<ui::page::JadeAccounts>(&page);
    VM_ASSERT(accounts != nullptr,
              "internal error: entered unreachable code: the form is built from the accounts page "
              "only");
    return JadeAccountsForm{page, accounts->accounts};
}

// One function serves every box: the member pointer names the flag that a click changes. The
// handler writes to the form and not to the page, so the next render still finds the same page and
// keeps the tick.
Element checkbox(app_view::AppView& view, std::string id, std::string label, bool checked,
                 bool enabled, bool AccountFlags::*flag) {
    return ui_kit::checkbox(std::move(id), std::move(label), checked)
        .disabled(!enabled)
        .on_check([&view, flag](bool on) {
            // The form may have been dropped from the view since this box was drawn.
            if (!view.jade_accounts_form) return;
            view.jade_accounts_form->accounts.*flag = on;
            view.redraw();
        });
}

Element render(app_view::AppView& view, const ui::page::JadeAccounts& page) {
    // Wrapped in the variant because the form stores a UiPage and is compared with one.
    const ui::UiPage current = page;
    if (!view.jade_accounts_form || !(view.jade_accounts_form->page == current)) {
        view.jade_accounts_form = JadeAccountsForm::from(current);
    }
    // A copy taken for this render; clicks change the form, and the redraw they ask for takes a
    // new copy.
    const AccountFlags ticks = view.jade_accounts_form->accounts;
    const bool busy = page.exporting;
    // Holds only as long as a default AccountFlags has every flag off; a flag that defaults to on
    // would break this test.
    const bool none_selected = ticks == AccountFlags{};
    // On other networks the AMP2 box is still shown, but it cannot be clicked.
    const bool amp2_allowed = page.network == velmarin_wallet::network::Network::Testnet;

    std::vector<Element> liquid;
    liquid.push_back(checkbox(view, "jade-p2wpkh", "Native SegWit (P2WPKH)", ticks.p2wpkh, !busy,
                              &AccountFlags::p2wpkh));
    liquid.push_back(checkbox(view, "jade-p2sh-wpkh", "Nested SegWit (P2SH-P2WPKH)",
                              ticks.p2sh_wpkh, !busy, &AccountFlags::p2sh_wpkh));
    liquid.push_back(checkbox(view, "jade-amp0", translate("jade.account.amp0"), ticks.amp0, !busy,
                              &AccountFlags::amp0));
    liquid.push_back(checkbox(view, "jade-amp2", translate("jade.account.amp2"), ticks.amp2,
                              amp2_allowed && !busy, &AccountFlags::amp2));
    // The two SegWit boxes share a line and each AMP box has its own. The hints and the message
    // below are added after the boxes, so a click does not move the boxes above them.
    Element liquid_section = section(translate("common.accounts"), std::move(liquid), {2, 1, 1});
    if (ticks.amp0)
        liquid_section.child(widgets::hint(translate("jade.hint.amp0")).with_id("jade-amp0-hint"));
    if (ticks.amp2)
        liquid_section.child(widgets::hint(translate("jade.hint.amp2")).with_id("jade-amp2-hint"));
    if (none_selected) {
        liquid_section.child(ui_kit::text(translate("jade.error.no_account"))
                                 .with_id("jade-no-account")
                                 .text_size(0.875f * kRem)
                                 .text_color(ui_kit::theme().color("danger")));
    }

    std::vector<Element> bitcoin;
    bitcoin.push_back(checkbox(view, "jade-btc-p2wpkh", "Native SegWit (BIP84)", ticks.btc_p2wpkh,
                               !busy, &AccountFlags::btc_p2wpkh));
    bitcoin.push_back(checkbox(view, "jade-btc-p2sh-wpkh", "Nested SegWit (BIP49)",
                               ticks.btc_p2sh_wpkh, !busy, &AccountFlags::btc_p2sh_wpkh));
    bitcoin.push_back(checkbox(view, "jade-btc-p2tr", "Taproot (BIP86)", ticks.btc_p2tr, !busy,
                               &AccountFlags::btc_p2tr));

    Element card =
        widgets::modal_card(560)
            .child(widgets::modal_title("wallet-cards", translate("jade.title.accounts")))
            .child(widgets::hint(
                translate("jade.hint.accounts",
                          {{"network", std::string(jade_device::network_name(page.network))}})))
            .child(std::move(liquid_section))
            .child(section(translate("jade.label.bitcoin_accounts"), std::move(bitcoin), {3}));
    if (busy) {
        card.child(ui_kit::row()
                       .with_id("jade-accounts-busy")
                       .gap(0.5f * kRem)
                       .items(ui_kit::Align::Center)
                       .child(ui_kit::spinner())
                       .child(widgets::hint(translate("jade.busy.exporting_confirm"))));
    }
    // Back stays enabled during an export, while Continue is disabled then and also when nothing
    // is ticked. The growing empty box between them pushes the two buttons to opposite ends.
    return std::move(card).child(
        ui_kit::row()
            .gap(0.5f * kRem)
            .child(ui_kit::button("jade-accounts-back", translate("common.back"))
                       .with_icon("arrow-left")
                       .action([] { backend::Backend::send(ui::msg::AddWallet{aw::Cancel{}}); }))
            .child(ui_kit::box().grow())
            .child(ui_kit::button("jade-accounts-continue", translate("jade.button.export_keys"))
                       .with_icon("key")
                       .with_variant(ui_kit::ButtonVariant::Primary)
                       .disabled(none_selected || busy)
                       .busy_if(busy)
                       .action([&view] {
                           // Reads the form at the click instead of capturing the ticks, so what
                           // is sent is the set as it stands at that moment.
                           if (!view.jade_accounts_form) return;
                           backend::Backend::send(ui::msg::AddWallet{
                               aw::JadeExport{view.jade_accounts_form->accounts}});
                       })));
}

}  // namespace velmarin::pages::jade_accounts
