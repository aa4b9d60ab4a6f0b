// The peg status popup: its blocks by the flags of the view, its fee select kept in line with
// the view, and the deposit and address rows.
#include "velmarin_desktop/ui/src/pages/peg_status.h"

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/ui_kit/src/theme.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/pages/peg_parts.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::peg_status {

using peg::kRem;
using peg::muted;
using ui_kit::Align;
using ui_kit::Element;

namespace {

namespace msg = ui::peg_status_msg;

// Wraps the message as one of the status popup. Message types shared with other pages, such as
// ui::peg_msg::SelectFeeRate and ui::page_msg::Close, convert to UiPegStatus here, so the model
// receives them as coming from this popup and not from the peg form, whose own peg::send takes
// UiPeg.
void send(const ui::UiPegStatus& message) {
    backend::Backend::send(ui::msg::PegStatus{message});
}

// The chains are named, not translated: they are the networks' own names.
std::string_view deposit_chain(bool peg_out) {
    // A peg-out takes Liquid in and pays Bitcoin out, so true gives Liquid here and Bitcoin from
    // payout_chain. The return address is labelled with this chain too, since a refund goes back
    // where the deposit came from.
    return peg_out ? "Liquid" : "Bitcoin";
}
// The mirror of deposit_chain: for one direction the two must name different chains, so a change
// to one needs the same change to the other.
std::string_view payout_chain(bool peg_out) {
    return peg_out ? "Bitcoin" : "Liquid";
}

// A transaction id on one line: too long for the card, it is cut rather than wrapped.
Element txid_line(std::string text) {
    // The zero minimum width lets the text become narrower than its content; without it there
    // would be nothing for the ellipsis to cut.
    return ui_kit::text(std::move(text))
        .mono()
        .text_size(0.75f * kRem)
        .text_color(muted())
        .ellipsis()
        .min_width(0);
}

// The select handler. The sync leaves the remembered row equal to what it set, so its own
// selections are never sent; an event of a select the form has since replaced is stale.
void on_fee_event(app_view::AppView& view, const peg::Select& select) {
    // The handler holds the view and not the form, so an event that arrives when the view has no
    // status form ends here.
    if (!view.peg_status_form) return;
    PegStatusForm& form = *view.peg_status_form;
    if (form.fee_select.get() != &select) return;
    // With row 1 remembered, a pick of row 1 gives nothing and a pick of row 2 sends
    // SelectFeeRate{2}. The remembered row is not changed here: it follows once the model's next
    // page carries the new index and sync_fees runs.
    if (const auto row = peg::picked_fee(select, form.fee_labels, form.fee_index)) {
        send(ui::peg_msg::SelectFeeRate{*row});
    }
}

// One of the three edit buttons, out of use while an address fetch or an edit runs.
Element edit_button(std::string id, std::string_view label, bool busy, ui::UiPegStatus message) {
    // The label is a catalogue key, translated here. The message is moved into the handler, which
    // is called long after this function has returned.
    return ui_kit::button(std::move(id), translate(label))
        .with_variant(ui_kit::ButtonVariant::Outlined)
        .fixed()
        .disabled(busy)
        .action([message = std::move(message)] { send(message); });
}

Element return_block(const ui::page::PegStatus& page, const PegStatusForm& form) {
    // The address shown is the one in the page, not the text in the input below, so typing changes
    // nothing here until the model reports a new return address.
    Element block =
        peg::section(
            translate("peg.label.return_address", {{"deposit_chain", deposit_chain(page.peg_out)}}))
            .with_id("peg-status-return")
            .child(ui_kit::text(page.return_address ? *page.return_address
                                                    : translate("peg.label.return_address_not_set"))
                       .with_id("peg-status-return-value")
                       .mono()
                       .text_size(0.875f * kRem)
                       .text_color(muted())
                       .wrap_anywhere());
    // Without the right to edit, the block ends with the address or the "not set" text and offers
    // no controls.
    if (!page.editable) return block;
    // The input is the one kept in the form, so its text outlives the redraw; only the element
    // around it is new each time.
    Element editor = ui_kit::row()
                         .items(Align::Center)
                         .gap(0.5f * kRem)
                         .child(ui_kit::text_input(form.return_address_input)
                                    .with_id("peg-status-return-input")
                                    .mono()
                                    .grow()
                                    .min_width(0)
                                    .disabled(page.busy));
    if (page.can_use_wallet_address) {
        editor.child(edit_button("peg-return-wallet", "peg.button.use_wallet_address", page.busy,
                                 msg::UseWalletAddress{}));
    }
    // ApplyReturnAddress carries no text, because each edit has already gone to the model as
    // SetReturnAddress. The apply button therefore relies on the subscription made in
    // PegStatusForm::create.
    editor.child(edit_button("peg-return-apply", "peg.button.set_return_address", page.busy,
                             msg::ApplyReturnAddress{}));
    return std::move(block).child(std::move(editor));
}

Element fee_block(const ui::page::PegStatus& page, const PegStatusForm& form) {
    Element block = peg::section(translate("peg.label.payout_fee_rate")).with_id("peg-status-fees");
    // The current rate and the warning stand apart from the editor: they are shown even when the
    // page offers no rates to choose from.
    if (page.fee_rate) {
        block.child(peg::info_row(translate("peg.label.current_fee_rate"), *page.fee_rate)
                        .with_id("peg-status-current-fee"));
    }
    if (page.warning) {
        block.child(peg::small_text(*page.warning, peg::warning()).with_id("peg-status-warning"));
    }
    // With no rates there is nothing to select or apply, so the select, the custom input and the
    // apply button are all left out.
    if (page.fee_rates.empty()) return block;
    // The model takes a pick even while an edit runs, so the select stays usable.
    Element line = ui_kit::row()
                       .items(Align::Center)
                       .gap(0.5f * kRem)
                       .child(peg::select_element(form.fee_select, "peg-status-fee-rate", "")
                                  .grow()
                                  .min_width(0));
    // The custom input comes and goes with the page's flag, but its entity stays in the form, so
    // hiding the box does not discard the typed text.
    if (page.custom_fee) {
        line.child(
            peg::custom_fee_box(form.custom_fee_input, "peg-status-custom-fee", 130, page.busy));
    }
    // Like the return address, the rate is not part of the message: the picked row and the custom
    // text were sent when they changed, and this only asks for them to be applied.
    line.child(
        edit_button("peg-fee-apply", "peg.button.apply_fee_rate", page.busy, msg::ApplyFeeRate{}));
    return std::move(block).child(std::move(line));
}

Element deposits_block(const std::vector<ui::PegTx>& txs) {
    Element block = peg::section(translate("peg.label.deposits")).with_id("peg-status-deposits");
    if (txs.empty()) {
        block.child(
            widgets::hint(translate("peg.empty.no_deposits")).with_id("peg-status-no-deposits"));
    }
    // The ids come from the position in the list, which keeps them distinct even if two entries
    // had the same txid.
    for (std::size_t i = 0; i < txs.size(); ++i) {
        block.child(tx_rows(txs[i]).with_id(ui_kit::element_id("peg-status-tx", i)));
    }
    return block;
}

}  // namespace

// Nothing in this popup writes the model's values back into the two inputs; only the select is
// synced. Their subscriptions capture nothing, so they do not depend on the form or the view
// staying alive.
PegStatusForm PegStatusForm::create(app_view::AppView& view) {
    PegStatusForm form;
    form.return_address_input =
        ui_kit::TextInput::create({.placeholder = translate("peg.placeholder.return_address")});
    form.return_address_input->subscribe(
        [](const std::string& text) { send(msg::SetReturnAddress{text}); });
    form.custom_fee_input = ui_kit::TextInput::create({.placeholder = "0"});
    form.custom_fee_input->subscribe(
        [](const std::string& text) { send(ui::peg_msg::SetCustomFeeRate{text}); });
    // Starts without rows because the page is not known here. The render that creates the form
    // calls sync_fees straight after, before the select is drawn.
    form.fee_select = new_select({}, std::nullopt, view);
    return form;
}

std::shared_ptr<peg::Select> PegStatusForm::new_select(std::vector<std::string> labels,
                                                       std::optional<std::size_t> selected,
                                                       app_view::AppView& view) {
    // The handler keeps a reference to the view, so the view must outlive the select. The form is
    // not captured: on_fee_event looks it up at each event, as it may have been removed or have
    // another select by then.
    return peg::make_select(std::move(labels), selected,
                            [&view](const peg::Select& s) { on_fee_event(view, s); });
}

void PegStatusForm::sync_fees(const ui::page::PegStatus& page, app_view::AppView& view) {
    // The labels, the index and the select go by reference, so the helper can update all three
    // together. When it calls the lambda for a new select, events of the old one no longer match
    // the pointer test in on_fee_event.
    peg::sync_fee_select(page.fee_rates, page.fee_rate_index, fee_labels, fee_index, fee_select,
                         [&view](std::vector<std::string> labels, std::optional<std::size_t> row) {
                             return new_select(std::move(labels), row, view);
                         });
}

Element render(app_view::AppView& view, const ui::UiPage& p) {
    const auto* page = std::get_if<ui::page::PegStatus>(&p);
    // Leaves before the form is created, so drawing another kind of page does not leave a status
    // form on the view.
    if (page == nullptr) return ui_kit::box();
    if (!view.peg_status_form) view.peg_status_form = PegStatusForm::create(view);
    PegStatusForm& form = *view.peg_status_form;
    // Must come before the blocks are built: fee_block draws whatever select the form holds, and a
    // later sync would leave this render with the previous rates or a replaced select.
    form.sync_fees(*page, view);

    const bool out = page->peg_out;
    Element card =
        widgets::modal_card(600)
            .child(widgets::modal_title("bridge",
                                        translate(out ? "peg.title.peg_out" : "peg.title.peg_in")))
            .child(widgets::hint(peg::direction_text(out)).with_id("peg-status-hint"))
            .child(ui_kit::column()
                       .with_id("peg-status-summary")
                       .gap(0.25f * kRem)
                       .child(peg::info_row(translate("peg.label.state"), page->state))
                       .child(peg::info_row(translate("peg.label.ordered"), page->created))
                       .child(peg::info_row(translate("common.order"), page->order_id)))
            .child(address_row(
                "peg-status-copy-peg",
                translate("peg.label.peg_address_chain", {{"deposit_chain", deposit_chain(out)}}),
                page->peg_address, view))
            .child(address_row(
                "peg-status-copy-recv",
                translate("peg.label.payout_address", {{"payout_chain", payout_chain(out)}}),
                page->recv_address, view))
            .child(deposits_block(page->txs));
    // The model takes a return address for a peg-out only: a peg-in shows no block, whatever
    // its flags say.
    if (out) card.child(return_block(*page, form));
    // Either a current rate or a list of rates is enough for the block. A warning alone is not, as
    // it is drawn only inside fee_block.
    if (page->fee_rate || !page->fee_rates.empty()) card.child(fee_block(*page, form));
    return std::move(card).child(
        peg::footer_row().child(ui_kit::button("peg-status-close", translate("common.close"))
                                    .with_variant(ui_kit::ButtonVariant::Primary)
                                    .action([] { send(ui::page_msg::Close{}); })));
}

Element tx_rows(const ui::PegTx& deposit) {
    Element rows = ui_kit::column()
                       .gap(0.25f * kRem)
                       .padding(ui_kit::Edges{0.5f * kRem, 0, 0, 0})
                       .border(ui_kit::Edges{1, 0, 0, 0}, ui_kit::theme().color("border"))
                       .child(txid_line(deposit.txid))
                       .child(peg::info_row(translate("peg.label.deposit"), deposit.amount))
                       .child(peg::info_row(translate("peg.label.state"), deposit.state));
    // The two payout fields are tested separately, so an amount can be shown while its transaction
    // id is still absent.
    if (deposit.payout) rows.child(peg::info_row(translate("peg.label.payout"), *deposit.payout));
    if (deposit.payout_txid) {
        // The id is placed into the translated sentence first and the whole line is then cut at
        // its end, so the label stays readable and the id loses its tail. The copy of the
        // deposit's own txid above is cut the same way.
        rows.child(txid_line(translate("peg.label.payout_tx", {{"txid", *deposit.payout_txid}})));
    }
    return rows;
}

Element address_row(std::string id, std::string_view label, std::string value,
                    app_view::AppView& view) {
    // The copy button has only its icon; the kit has no ghost style, so it is flat and at the
    // smallest size, with its name as a tooltip.
    Element copy = ui_kit::button(std::move(id), "")
                       .with_icon("copy")
                       .with_variant(ui_kit::ButtonVariant::Flat)
                       .sized(ui_kit::ButtonSize::Small)
                       .with_tooltip(translate("common.copy"))
                       .fixed()
                       .action(peg::copy_address(view, value));
    // The button is built before this statement because the text element takes the value by move;
    // the other way round, Copy would be given a moved-from string. The id names the button, not
    // the row.
    return ui_kit::column()
        .gap(0.25f * kRem)
        .child(peg::section_label(label))
        .child(ui_kit::row()
                   .items(Align::Center)
                   .gap(0.5f * kRem)
                   .child(ui_kit::text(std::move(value))
                              .mono()
                              .text_size(0.875f * kRem)
                              .grow()
                              .min_width(0)
                              .wrap_anywhere())
                   .child(std::move(copy)));
}

}  // namespace velmarin::pages::peg_status
