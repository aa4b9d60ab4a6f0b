// The deposit page of a chain and the chain rows of the form's Receive tab.
#include <utility>

#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/pages/ostrelle.h"
#include "velmarin_desktop/ui/src/pages/ostrelle_parts.h"
#include "velmarin_desktop/ui/src/pages/show_address.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::ostrelle {

using design::c;
using ui_kit::Align;
using ui_kit::Element;

namespace {

namespace msg = ui::ostrelle_msg;

// Builds the deposit page of one chain and the rows from which a chain is chosen. Both rest on the
// same test of whether the rates have filled in the terms: a row's hint and the page's bullet
// lines quote figures only when it passes, and fall back to general wording otherwise. A click on
// a row sends the chain to the model, and render_deposit later draws the page from the address and
// terms it is handed. The one piece of state changed here directly is the view's flag for showing
// the QR code.
bool full_terms(const ui::TetherTerms& terms) {
    // All three must be set, because callers dereference them together once this returns true. A
    // single missing value makes the terms count as not loaded.
    return terms.spread && terms.network_fee && terms.min_payout;
}

// The note under a chain's button: its terms when the rates hold them, else what it pays out.
std::string row_text(const ui::TetherDepositChain& row) {
    const ChainLabel label = chain_label(row.chain);
    const ui::TetherTerms& t = row.terms;
    // Only the chosen branch is evaluated, so the optional terms are never dereferenced unless
    // full_terms has passed.
    std::string text =
        full_terms(t)
            ? translate("ostrelle.hint.chain_terms",
                        {{"spread", *t.spread}, {"fee", *t.network_fee}, {"min", *t.min_payout}})
            : translate("ostrelle.hint.chain_payout",
                        {{"token", label.token}, {"name", label.name}});
    // An existing address does not replace the note: the finished text is placed inside a second
    // translation that adds the news.
    if (!row.has_address) return text;
    return translate("ostrelle.hint.deposit_address_ready", {{"name", label.name}, {"text", text}});
}

}  // namespace

// The order is fixed: accepted token, payout terms, usual arrival, closing note. The result has
// three lines at the least (token, rates loading, note) and five at the most (token, terms,
// minimum, arrival, note).
std::vector<std::string> deposit_lines(ui::TetherChain chain, const ui::TetherTerms& terms) {
    const std::string_view name = chain_label(chain).name;
    std::vector<std::string> lines;
    if (terms.contract) {
        lines.push_back(
            translate("ostrelle.deposit.only_token_contract",
                      {{"token", terms.token}, {"name", name}, {"contract", *terms.contract}}));
    } else {
        lines.push_back(
            translate("ostrelle.deposit.only_token", {{"token", terms.token}, {"name", name}}));
    }
    // Partly loaded terms are treated as missing, so a spread without its fee or minimum is not
    // quoted.
    if (full_terms(terms)) {
        lines.push_back(translate("ostrelle.deposit.payout_terms",
                                  {{"spread", *terms.spread}, {"fee", *terms.network_fee}}));
        lines.push_back(translate("ostrelle.deposit.min_payout", {{"min", *terms.min_payout}}));
    } else {
        lines.push_back(translate("ostrelle.deposit.rates_loading"));
    }
    // The arrival time does not depend on the rates, so this line can appear together with the one
    // saying they are loading.
    if (terms.expected) {
        lines.push_back(
            translate("ostrelle.deposit.usual_arrival", {{"expected", *terms.expected}}));
    }
    lines.push_back(translate("ostrelle.deposit.permanent_note"));
    return lines;
}

// The list is taken by value, so each string can be moved into its row without touching the
// caller's copy.
Element bullets(std::vector<std::string> lines) {
    Element list = ui_kit::column().gap(0.25f * kRem);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The index goes into the id to keep the rows distinct. The bullet keeps its size while
        // the text takes the remaining width and may shrink below its content.
        list.child(ui_kit::row()
                       .with_id(ui_kit::element_id("tether-bullet", i))
                       .items(Align::Start)
                       .gap(0.5f * kRem)
                       .text_size(13)
                       .child(ui_kit::text("\u2022").fixed().text_color(c(kAccent)))
                       .child(ui_kit::box().grow().min_width(0).child(
                           ui_kit::text(std::move(lines[i])).text_color(c(kLabel)))));
    }
    return list;
}

Element deposit_chain_row(const ui::TetherDepositChain& row, bool enabled) {
    const ChainLabel label = chain_label(row.chain);
    std::string id = "tether-chain-";
    id += label.name;
    std::string text(label.name);
    text += " \u00B7 ";
    text += label.token;
    // The action copies the chain value, since the row is only a reference that may be gone by the
    // time of the click.
    return ui_kit::column()
        .gap(0.25f * kRem)
        .child(ui_kit::button(std::move(id), std::move(text))
                   .with_variant(kThird)
                   .disabled(!enabled)
                   .action([chain = row.chain] { send(msg::SelectChain{chain}); }))
        .child(widgets::hint(row_text(row)));
}

Element render_deposit(app_view::AppView& view, std::string_view address, ui::TetherChain chain,
                       const ui::TetherTerms& terms) {
    const std::string_view name = chain_label(chain).name;
    std::shared_ptr<const qr::QrData> code;
    // The code is requested only while it is to be shown; otherwise address_card receives a null
    // pointer.
    if (view.deposit_qr_shown) code = view.qr_for(std::string(address));

    Element header = ui_kit::row()
                         .items(Align::Center)
                         .gap(0.5f * kRem)
                         .child(ui_kit::text(translate("ostrelle.direction.receive"))
                                    .grow()
                                    .min_width(0)
                                    .text_size(21)
                                    .text_color(c(0xFFFFFF)))
                         .child(widgets::pill(name).with_id("tether-deposit-chain"))
                         .child(ui_kit::button("tether-deposit-close", "")
                                    .with_icon("x")
                                    .with_variant(kPlain)
                                    .sized(ui_kit::ButtonSize::Small)
                                    .text_color(c(kError))
                                    .with_tooltip(translate("common.close"))
                                    .action([] { send(msg::Close{}); }));
    // The close icon and Done send the same message, while Back sends its own.
    Element card = widgets::modal_card(520);
    card.child(std::move(header))
        .child(ui_kit::text(translate("ostrelle.deposit.address_caption", {{"name", name}}))
                   .with_id("tether-deposit-caption")
                   .text_size(13)
                   .text_color(c(kLabel)))
        .child(show_address::address_card(view, address, std::move(code),
                                          [&view] {
                                              // The handler holds the view by reference, so the
                                              // view must outlive this card.
                                              view.deposit_qr_shown = !view.deposit_qr_shown;
                                              // The flag is read only while rendering, so without
                                              // a redraw the toggle would not show.
                                              view.redraw();
                                          }))
        .child(bullets(deposit_lines(chain, terms)).with_id("tether-bullets"))
        .child(widgets::hint(translate("ostrelle.deposit.wrong_network_warning"))
                   .with_id("tether-deposit-warning"))
        .child(footer_row()
                   .child(ui_kit::button("tether-deposit-back", translate("common.back"))
                              .with_icon("arrow-left")
                              .with_variant(kPlain)
                              .action([] { send(msg::Back{}); }))
                   .child(ui_kit::button("tether-deposit-done", translate("common.done"))
                              .with_variant(kEmphasised)
                              .action([] { send(msg::Close{}); })));
    return card;
}

}  // namespace velmarin::pages::ostrelle
