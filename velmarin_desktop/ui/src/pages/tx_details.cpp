/*
 * Builds the popup of one transaction from a page value and turns the user's clicks and edits into
 * messages for the model. The root's render stacks the title row, amounts, facts, memo field, id
 * and, when the page has a link, the explorer buttons, and ends with the footer. sync_memo has to
 * run before render: render draws whatever input view.memo_input holds without comparing its txid
 * with the page. The button handlers own copies of the strings they use, while the copy buttons
 * also keep a reference to the view.
 */
#include "velmarin_desktop/ui/src/pages/tx_details.h"

#include <string>
#include <utility>

#include "platform/ui_kit/src/desktop.h"
#include "platform/ui_kit/src/host.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::tx_details {

using design::c;
using ui_kit::Align;
using ui_kit::Edges;
using ui_kit::Element;

namespace {

namespace msg = ui::tx_details_msg;

// The spacing unit of the card: 0.25, 0.5 and 0.75 of it give 4, 8 and 12.
constexpr float kRem = 16;

// Shared by the header's cross and the footer's button. It changes nothing in the view itself; the
// memo input goes when sync_memo finds no details page on the stack.
void close() {
    backend::Backend::send(ui::msg::TxDetails{msg::Close{}});
}

// Puts `text` on the clipboard and says so in the window.
ui_kit::Handler copier(app_view::AppView& view, std::string text, std::string notice_key) {
    // The handler runs long after the page reference used to build it, so it owns both strings.
    // The view is held by reference and must outlive the button. The key is translated on the
    // click, not when the button is built.
    return [&view, text = std::move(text), key = std::move(notice_key)] {
        ui_kit::copy_text(text);
        view.notice(ui_kit::NoticeKind::Success, translate(key));
    };
}

// The label is empty, so the tooltip is the one text that says what the button does.
Element icon_button(std::string id, std::string icon, std::string tooltip) {
    return ui_kit::button(std::move(id), "")
        .with_icon(std::move(icon))
        .with_variant(ui_kit::ButtonVariant::Flat)
        .sized(ui_kit::ButtonSize::Small)
        .with_tooltip(std::move(tooltip));
}

// The title grows and may shrink to nothing, so a long one ends in an ellipsis and leaves room for
// the pill and the cross.
Element header(const ui::page::TxDetails& page) {
    return ui_kit::row()
        .with_id("tx-details-header")
        .items(Align::Center)
        .gap(0.5f * kRem)
        .child(ui_kit::text(page.title)
                   .with_id("tx-details-title")
                   .grow()
                   .min_width(0)
                   .ellipsis()
                   .text_size(21)
                   .text_color(c(0xFFFFFF)))
        // The chain's name is the same word in every language.
        .child(widgets::pill(page.is_bitcoin ? "Bitcoin" : "Liquid").with_id("tx-details-chain"))
        .child(icon_button("tx-details-close", "x", translate("common.close"))
                   .text_color(c(0xFF7878))
                   .action(close));
}

Element amounts(const ui::page::TxDetails& page) {
    Element box = ui_kit::column()
                      .with_id("tx-details-amounts")
                      .gap(0.25f * kRem)
                      .padding(kRem)
                      .radius(12)
                      .background(c(0x103652))
                      .border(1, c(0x1C4A6B));
    // One line for each amount, in the page's order; a page without amounts leaves the framed box
    // empty.
    for (const ui::TxAmount& amount : page.amounts) box.child(amount_line(amount));
    return box;
}

Element facts(const ui::page::TxDetails& page) {
    Element list = ui_kit::column()
                       .with_id("tx-details-facts")
                       .gap(0.5f * kRem)
                       .child(row(translate("common.date"), page.time))
                       .child(row(translate("common.status"), page.status));
    // A page without a fee gets no fee row at all, rather than a row with an empty value.
    if (page.fee) list.child(row(translate("common.network_fee"), *page.fee));
    return list;
}

// A transaction id is one long word without spaces, so it must be allowed to break anywhere to fit
// the card. The copy button takes the id from the page, free of those breaks.
Element txid(app_view::AppView& view, const ui::page::TxDetails& page) {
    return ui_kit::column()
        .gap(0.5f * kRem)
        .child(widgets::kicker(translate("common.transaction_id")))
        .child(ui_kit::row()
                   .items(Align::Center)
                   .gap(0.5f * kRem)
                   .child(ui_kit::text(page.txid)
                              .with_id("tx-details-txid")
                              .grow()
                              .min_width(0)
                              .mono()
                              .wrap_anywhere()
                              .text_size(13)
                              .text_color(c(0xFFFFFF)))
                   .child(icon_button("tx-details-copy", "copy",
                                      translate("tx_details.button.copy_txid"))
                              .action(copier(view, page.txid, "common.transaction_id_copied"))));
}

Element explorer(app_view::AppView& view, const std::string& url, bool liquid) {
    // Both buttons use the same url, each with its own copy; `liquid` changes nothing but the
    // label of the first.
    return ui_kit::row()
        .with_id("tx-details-explorer-row")
        .gap(0.5f * kRem)
        .child(ui_kit::button("tx-details-explorer",
                              translate(liquid ? "tx_details.button.open_explorer_unblinded"
                                               : "common.open_in_explorer"))
                   .with_icon("external-link")
                   .grow()
                   // The platform's handler reports nothing worth showing when it fails.
                   .action([url] { ui_kit::open_url(url); }))
        .child(icon_button("tx-details-copy-link", "copy",
                           translate("tx_details.button.copy_explorer_link"))
                   .action(copier(view, url, "tx_details.note.explorer_link_copied")));
}

Element footer() {
    // There is nothing to save here: each memo edit has already been sent by the input's
    // subscriber, so this button just closes.
    return ui_kit::row()
        .with_id("tx-details-footer")
        .gap(0.5f * kRem)
        .padding(Edges{0.5f * kRem, 0, 0, 0})
        .justify(ui_kit::Justify::End)
        .child(ui_kit::button("tx-details-done", translate("common.done"))
                   .with_variant(ui_kit::ButtonVariant::Primary)
                   .action(close));
}

}  // namespace

Element amount_line(const ui::TxAmount& amount) {
    // The colour follows the `outgoing` flag, not a sign in the text, and unlike the wallet page's
    // rows it takes no account of a pending state.
    return ui_kit::text(amount.text)
        .text_size(14)
        .text_color(c(amount.outgoing ? 0xFFFFFF : 0x2CCCBF));
}

// The label and the value share their last line: the kit aligns rows of text at the bottom.
Element row(std::string_view label, std::string_view value) {
    // Both views are copied into strings before the call returns, so callers may pass temporaries
    // such as the result of translate().
    return ui_kit::row()
        .items(Align::End)
        .gap(0.75f * kRem)
        .child(ui_kit::text(std::string(label))
                   .width(80)
                   .fixed()
                   .text_size(13)
                   .text_color(c(0x8FB3CC)))
        .child(ui_kit::text(std::string(value))
                   .grow()
                   .min_width(0)
                   .text_size(14)
                   .text_color(c(0xFFFFFF)));
}

void sync_memo(app_view::AppView& view) {
    const ui::page::TxDetails* page = nullptr;
    // get_if yields null for each page of another type, so `page` is null after a loop without a
    // match. The break keeps the first match: with details of A below details of B, the input
    // belongs to A.
    for (const ui::UiPage& p : view.stack()) {
        if ((page = std::get_if<ui::page::TxDetails>(&p))) break;
    }
    if (!page) {
        view.memo_input.reset();
        return;
    }
    // The normal case on a repeated call: the same transaction keeps its input and whatever was
    // typed. When the popup moves from id "a1" to "b2", the test fails and a new input is seeded
    // from the memo of "b2".
    if (view.memo_input && view.memo_input->first == page->txid) return;
    auto input = ui_kit::TextInput::create({.placeholder = translate("common.memo_placeholder")});
    input->set_text(page->memo);
    // Subscribed after the seed, so the stored memo is not sent back as an edit.
    input->subscribe([](const std::string& text) {
        backend::Backend::send(ui::msg::TxDetails{msg::SetMemo{text}});
    });
    // The txid is stored beside the input because the test above compares it on the next call.
    // emplace also drops the input of the former transaction.
    view.memo_input.emplace(page->txid, std::move(input));
}

Element render(app_view::AppView& view, const ui::page::TxDetails& page) {
    const bool liquid = !page.is_bitcoin;
    Element card =
        widgets::modal_card(560).child(header(page)).child(amounts(page)).child(facts(page));
    // Without an input from sync_memo the card is drawn without a memo field instead of
    // dereferencing an empty optional.
    if (view.memo_input) card.child(widgets::memo_field(view.memo_input->second, true));
    card.child(txid(view, page));
    // The hint depends on the link as well as on the chain: a Liquid page without a url shows
    // neither.
    if (page.explorer_url) {
        card.child(explorer(view, *page.explorer_url, liquid));
        if (liquid) {
            card.child(widgets::hint(translate("tx_details.hint.unblinded_link"))
                           .with_id("tx-details-unblinded-hint"));
        }
    }
    return std::move(card).child(footer());
}

}  // namespace velmarin::pages::tx_details
