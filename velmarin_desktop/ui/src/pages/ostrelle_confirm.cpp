// The review of a send, the payout summary it shares with the form, and the body of the sent card.
#include <utility>

#include "platform/base/src/assert.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/pages/ostrelle.h"
#include "velmarin_desktop/ui/src/pages/ostrelle_parts.h"
#include "velmarin_desktop/ui/src/pages/peg.h"
#include "velmarin_desktop/ui/src/pages/send_tx.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::ostrelle {

using design::c;
using ui_kit::Element;

namespace {

namespace msg = ui::ostrelle_msg;

}  // namespace

// Builds the page that reviews a send, the payout card inside it and the wording for a transfer
// already sent. render_confirm takes its own variant out of the page state, lays out values that
// arrive already formatted and passes the summary on to summary_card, asking for the exact form.
// Nothing is kept between calls: each render starts again from the page it is given. Clicks leave
// only as messages through send(), and one flag, can_send, governs both buttons.
Element summary_card(const ui::TetherSummary& summary, bool exact) {
    // With exact set, an amount of 25.00 is shown as "25.00 USDT"; otherwise the same 25.00 goes
    // into the translated "at least" wording, for a caller whose payout is not fixed yet.
    Element card =
        ui_kit::column()
            .with_id("tether-summary")
            .gap(0.5f * kRem)
            .padding(kRem)
            .radius(12)
            .border(1, c(0x1C4A6B))
            .child(widgets::kicker(translate("ostrelle.summary.paid_out_on",
                                             {{"chain", summary.chain}, {"token", summary.token}})))
            .child(peg::info_row(
                translate("ostrelle.summary.they_receive"),
                exact ? summary.amount + " USDT"
                      : translate("ostrelle.summary.at_least", {{"amount", summary.amount}})))
            .child(peg::info_row(translate("ostrelle.summary.spread"), summary.spread));
    // The fee is optional, and without it the row is left out rather than shown blank. The test
    // also guards the dereference below.
    if (summary.network_fee) {
        card.child(
            peg::info_row(translate("common.network_fee"),
                          translate("ostrelle.summary.network_fee_value",
                                    {{"fee", *summary.network_fee}, {"chain", summary.chain}})));
    }
    // This is decided apart from the fee, so the card may have either row, both or neither.
    if (summary.expected) {
        card.child(peg::info_row(translate("ostrelle.summary.arrives_in"), *summary.expected));
    }
    return card;
}

Element render_confirm(const ui::UiPage& p) {
    // get_if yields null when the page holds another variant, so the assertion has to come before
    // the first use of page.
    const auto* page = std::get_if<ui::page::OstrelleConfirm>(&p);
    VM_ASSERT(page != nullptr, "the Ostrelle review is rendered from its own variant only");
    // This refers into the caller's page and is needed only while the elements are built; the
    // button actions capture nothing from it.
    const ui::TetherSummary& summary = page->summary;
    // The recipient's address is passed on whole for checking, while the deposit address goes
    // through short_address. While can_send is false, Back and Send are both disabled and Send
    // also shows as busy.
    return widgets::modal_card(560)
        .child(widgets::modal_title(
            "waypoints", translate("ostrelle.confirm.title", {{"chain", summary.chain}})))
        .child(ui_kit::column()
                   .gap(0.25f * kRem)
                   .child(widgets::kicker(translate("ostrelle.confirm.you_send")))
                   .child(ui_kit::text(page->amount)
                              .with_id("tether-confirm-amount")
                              .text_size(28)
                              .weight(300)
                              .text_color(c(0xFFFFFF))))
        .child(ui_kit::column()
                   .with_id("tether-confirm-rows")
                   .gap(0.25f * kRem)
                   .child(peg::info_row(translate("common.to"), page->address))
                   .child(peg::info_row(translate("ostrelle.confirm.via_address"),
                                        send_tx::short_address(page->deposit_address)))
                   .child(peg::info_row(translate("ostrelle.confirm.liquid_network_fee"),
                                        page->network_fee)))
        .child(summary_card(summary, true))
        .child(widgets::note(false, translate("ostrelle.confirm.irreversible_note",
                                              {{"chain", summary.chain}, {"token", summary.token}}))
                   .with_id("tether-confirm-note"))
        .child(footer_row()
                   .padding(ui_kit::Edges{0.5f * kRem, 0, 0, 0})
                   .child(ui_kit::button("tether-confirm-back", translate("common.back"))
                              .with_icon("arrow-left")
                              .with_variant(kPlain)
                              .disabled(!page->can_send)
                              .action([] { send(msg::Back{}); }))
                   .child(ui_kit::button("tether-confirm-send", translate("common.send"))
                              .with_icon("send-horizontal")
                              .with_variant(kEmphasised)
                              .disabled(!page->can_send)
                              .busy_if(!page->can_send)
                              .action([] { send(msg::Send{}); })));
}

// The arrival time selects between two whole sentences instead of being appended, so each
// translation keeps its own word order.
std::string sent_text(std::string_view chain, const std::optional<std::string>& expected) {
    if (expected) {
        return translate("ostrelle.sent.on_its_way_expected",
                         {{"chain", chain}, {"expected", *expected}});
    }
    return translate("ostrelle.sent.on_its_way", {{"chain", chain}});
}

}  // namespace velmarin::pages::ostrelle
