// The transfer form: its two tabs, the Send tab's address and amount, the Receive tab's chains,
// the rates line and the footer.
#include "velmarin_desktop/ui/src/pages/ostrelle.h"

#include <utility>

#include "platform/base/src/assert.h"
#include "platform/ui_kit/src/desktop.h"
#include "velmarin_desktop/src/text.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/pages/ostrelle_parts.h"
#include "velmarin_desktop/ui/src/pages/peg.h"
#include "velmarin_desktop/ui/src/pages/send_tx.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::ostrelle {

using design::c;
using ui_kit::Align;
using ui_kit::Element;

namespace {

namespace msg = ui::ostrelle_msg;

// A clipboard text longer than this (some 30 times the longest address) is no address anyone
// meant to paste: the field is cleared instead of holding it.
constexpr std::size_t kPasteLimit = 4096;

// Replaces the whole address with the clipboard's text instead of inserting at the cursor, then
// reports it to the model.
void paste(app_view::AppView& view) {
    // The button's action runs after the render that made it, when the form may already be gone
    // from the view.
    if (!view.tether_form) return;
    // A clipboard without text counts as an empty one: the field is cleared and the empty address
    // is sent.
    std::string text(velmarin_desktop::text::trim(ui_kit::clipboard_text().value_or("")));
    // Measured in bytes after trimming, so surrounding blanks do not count: 4096 bytes still pass,
    // 4097 give the empty text.
    if (text.size() > kPasteLimit) text.clear();
    // The input is filled first, because the next line moves `text` away. The explicit send is
    // needed since the input's subscription reports edits made by the user, not a text set from
    // code.
    view.tether_form->address_input->set_text(text);
    send(msg::SetAddress{std::move(text)});
}

// Returns an open column holding just the heading; callers append the inputs and lines that belong
// under it.
Element section(std::string_view label) {
    return ui_kit::column().gap(0.5f * kRem).child(peg::section_label(label));
}

// The line under the address input: the model's error, else the chain it recognised, else the
// tokens the service pays out.
Element address_line(const ui::TetherSendForm& form) {
    // Tested before the chain, so when the view carries both, the error is what the user sees.
    if (form.address_error) {
        return ui_kit::text(*form.address_error)
            .with_id("tether-address-error")
            .text_size(12)
            .text_color(c(kError));
    }
    if (form.chain) {
        // For Tron the hint is filled with the name "Tron" and the token "USDT (TRC-20)".
        const ChainLabel label = chain_label(*form.chain);
        return ui_kit::row()
            .with_id("tether-address-chain")
            .gap(0.375f * kRem)
            .items(Align::Center)
            .text_size(12)
            .text_color(c(kAccent))
            .child(ui_kit::icon("route", 0.875f * kRem))
            .child(ui_kit::box().grow().min_width(0).child(ui_kit::text(translate(
                "ostrelle.hint.address_chain", {{"name", label.name}, {"token", label.token}}))));
    }
    return ui_kit::text(translate("ostrelle.hint.payout_tokens"))
        .with_id("tether-payout-tokens")
        .text_size(12)
        .text_color(c(kTokens));
}

// Two sources meet here: `form` holds the live inputs with the typed text, `page.form` the model's
// answers to it. While the page is busy, both inputs, Paste and Max are disabled, so the user
// cannot change the transfer under a running request.
Element send_content(app_view::AppView& view, const ui::page::Ostrelle& page, TetherForm& form) {
    const ui::TetherSendForm& f = page.form;
    const bool busy = page.busy;
    Element paste_button = ui_kit::button("tether-paste", "")
                               .with_icon("clipboard-paste")
                               .with_variant(kPlain)
                               .sized(ui_kit::ButtonSize::Small)
                               .with_tooltip(translate("common.paste_from_clipboard"))
                               .disabled(busy)
                               .action([&view] { paste(view); });
    Element to = section(translate("common.to"))
                     .child(ui_kit::row()
                                .items(Align::Center)
                                .gap(0.5f * kRem)
                                .child(ui_kit::text_input(form.address_input)
                                           .with_id("tether-address")
                                           .grow()
                                           .min_width(0)
                                           .mono()
                                           .disabled(busy))
                                .child(std::move(paste_button)))
                     .child(address_line(f));

    // Max carries no amount. A figure the model sets in answer reaches the input through
    // TetherForm::sync_amount on a later render, and only if `amount_rev` has moved.
    Element suffix =
        ui_kit::row()
            .fixed()
            .items(Align::Center)
            .gap(0.5f * kRem)
            .child(ui_kit::text("USDt").no_wrap().text_size(0.875f * kRem).text_color(c(kLabel)))
            .child(ui_kit::button("tether-max", translate("common.max"))
                       .with_variant(kThird)
                       .sized(ui_kit::ButtonSize::Small)
                       .disabled(busy)
                       .action([] { send(msg::Max{}); }));
    // The model's amount text is not used here, as render has already synchronised the input
    // before this content is built.
    Element amount =
        section(translate("common.amount"))
            .child(ui_kit::row()
                       .items(Align::Center)
                       .gap(0.75f * kRem)
                       .child(send_tx::asset_icon(view, f.icon))
                       .child(ui_kit::text_input(form.amount_input)
                                  .with_id("tether-amount")
                                  .grow()
                                  .min_width(0)
                                  .mono()
                                  .disabled(busy))
                       .child(std::move(suffix)))
            .child(widgets::hint(translate("ostrelle.hint.balance", {{"balance", f.balance}}))
                       .with_id("tether-balance"));

    Element content =
        ui_kit::column().gap(1.25f * kRem).child(std::move(to)).child(std::move(amount));
    // Passed as not exact, so the card presents the arriving amount as a minimum. The summary and
    // the amount error are tested separately; when both are given, the error stands below the
    // summary.
    if (f.summary) content.child(summary_card(*f.summary, false));
    if (f.amount_error) {
        content.child(ui_kit::text(*f.amount_error)
                          .with_id("tether-amount-error")
                          .text_size(0.875f * kRem)
                          .text_color(c(kError)));
    }
    return content;
}

// Rows keep the order of the model's list. While an address is being requested each row is built
// disabled, so a second chain cannot be chosen meanwhile, and the hint below tells why.
Element receive_content(const ui::page::Ostrelle& page) {
    Element chains = ui_kit::column().with_id("tether-chains").gap(kRem);
    for (const ui::TetherDepositChain& row : page.deposit_chains) {
        chains.child(deposit_chain_row(row, !page.busy));
    }
    Element content = ui_kit::column().gap(kRem).child(std::move(chains));
    if (page.busy) {
        content.child(widgets::hint(translate("ostrelle.status.requesting_address"))
                          .with_id("tether-requesting"));
    }
    return content;
}

// Cancel and Close send the same message and stay enabled while the page is busy, so the dialog
// can be dismissed during a request. The Receive tab needs no Continue, because its chains are
// buttons themselves.
Element footer(const ui::page::Ostrelle& page) {
    Element row = footer_row();
    if (page.direction == ui::TetherDirection::Send) {
        // Continue needs both conditions: with `can_continue` true but `busy` also true it stays
        // disabled and shows the busy state.
        return std::move(row)
            .child(ui_kit::button("tether-cancel", translate("common.cancel"))
                       .with_variant(kPlain)
                       .action([] { send(msg::Close{}); }))
            .child(ui_kit::button("tether-continue", translate("common.continue"))
                       .with_variant(kEmphasised)
                       .disabled(page.busy || !page.form.can_continue)
                       .busy_if(page.busy)
                       .action([] { send(msg::Continue{}); }));
    }
    return std::move(row).child(
        ui_kit::button("tether-close", translate("common.close")).with_variant(kPlain).action([] {
            send(msg::Close{});
        }));
}

}  // namespace

void send(const ui::UiOstrelle& message) {
    backend::Backend::send(ui::msg::Ostrelle{message});
}

// Holds no buttons yet; whatever the caller adds is lined up at the right end, 8 apart.
Element footer_row() {
    return ui_kit::row().items(Align::Center).justify(ui_kit::Justify::End).gap(0.5f * kRem);
}

// The returned views point at string literals, so they stay valid however long a caller keeps
// them.
ChainLabel chain_label(ui::TetherChain chain) {
    // There is no default case, which lets a compiler with switch warnings on point here when a
    // chain is added to the enum. At run time a value without a case falls through to the failure
    // below.
    switch (chain) {
        case ui::TetherChain::Tron:
            return {"Tron", "USDT (TRC-20)"};
        case ui::TetherChain::Ethereum:
            return {"Ethereum", "USDT (ERC-20)"};
        case ui::TetherChain::Solana:
            return {"Solana", "USDT (SPL)"};
    }
    base::fail("a transfer chain outside its three values");
}

TetherForm TetherForm::create() {
    TetherForm form;
    form.address_input =
        ui_kit::TextInput::create({.placeholder = translate("ostrelle.placeholder.address")});
    // Neither callback captures anything, so returning `form` by value, or moving it into the
    // view, leaves them valid.
    form.address_input->subscribe([](const std::string& text) { send(msg::SetAddress{text}); });
    // This placeholder is the same in every language, so render refreshes only the address
    // input's.
    form.amount_input = ui_kit::TextInput::create({.placeholder = "0.00"});
    form.amount_input->subscribe([](const std::string& text) { send(msg::SetAmount{text}); });
    return form;
}

// Suppose the user has typed "12" while the view still says "1" under a revision already taken:
// the call returns at once and "12" stays. When the revision moves, the model's text is written. A
// new form has no revision, which differs from any number, 0 included, so its first call always
// goes on.
void TetherForm::sync_amount(const ui::TetherSendForm& form) {
    if (synced_rev == form.amount_rev) return;
    // Recorded even if the texts turn out equal; otherwise the same revision would be applied
    // again after the user's next keystroke and undo it.
    synced_rev = form.amount_rev;
    if (amount_input->text() != form.amount) amount_input->set_text(form.amount);
}

// Builds the common body first, then finishes it in one of three ways: selected, disabled, or open
// to a click.
Element direction_tab(ui::TetherDirection direction, bool selected, bool enabled) {
    const bool receive = direction == ui::TetherDirection::Receive;
    Element tab = ui_kit::row()
                      .with_id(receive ? "tether-receive" : "tether-send")
                      .grow()
                      .min_width(0)
                      .height(40)
                      .centered()
                      .gap(0.5f * kRem)
                      .radius(10)
                      .text_size(14)
                      .child(ui_kit::icon(receive ? "arrow-down-left" : "arrow-up-right", kRem))
                      .child(ui_kit::text(translate(receive ? "ostrelle.direction.receive"
                                                            : "ostrelle.direction.send"))
                                 .no_wrap());
    // Decided before `enabled`, so the current tab keeps its accent colours while the page is
    // busy.
    if (selected) {
        return std::move(tab)
            .background(ui_kit::rgba(0x00C5FF17))
            .border(1, c(kAccent))
            .text_color(c(kAccent));
    }
    tab.border(1, c(0x1C4A6B)).text_color(c(kLabel));
    // A disabled tab leaves with its plain colours, without hover style, pointer cursor or action.
    if (!enabled) return tab;
    ui_kit::HoverStyle hover;
    hover.background = c(0x103652);
    hover.text_color = c(0xE4F1FA);
    // `direction` is captured by value because the click comes long after this function has
    // returned. The tab does not switch itself; the new direction shows once the model's view
    // carries it.
    return std::move(tab).hover(hover).cursor(ui_kit::Cursor::Pointer).action([direction] {
        send(msg::SetDirection{direction});
    });
}

std::optional<Element> rates_line(const ui::TetherRates& rates) {
    if (std::holds_alternative<ui::tether_rates::Loading>(rates)) {
        return widgets::hint(translate("ostrelle.status.loading_rates"))
            .with_id("tether-rates-loading");
    }
    // Any state other than Loading and Failed ends in no line. The pointer refers into `rates` and
    // is used only within this call.
    const auto* failed = std::get_if<ui::tether_rates::Failed>(&rates);
    if (!failed) return std::nullopt;
    return ui_kit::row()
        .with_id("tether-rates-failed")
        .items(Align::Center)
        .gap(0.75f * kRem)
        .child(widgets::note(
                   true, translate("ostrelle.error.rates_failed", {{"error_msg", failed->text}}))
                   .grow()
                   .min_width(0))
        .child(ui_kit::button("tether-retry-rates", translate("ostrelle.button.retry_rates"))
                   .with_variant(kThird)
                   .sized(ui_kit::ButtonSize::Small)
                   .fixed()
                   .action([] { send(msg::RetryRates{}); }));
}

// The order matters: the form must exist before it is synchronised, and be synchronised before the
// inputs are drawn. Both steps run on the Receive tab too, so the amount is already up to date
// when the user changes to Send.
Element render(app_view::AppView& view, const ui::UiPage& p) {
    const auto* page = std::get_if<ui::page::Ostrelle>(&p);
    VM_ASSERT(page != nullptr, "the Ostrelle form is rendered from its own variant only");
    // Later renders reuse this form, which is what keeps the typed texts from one render to the
    // next and across a change of tab.
    if (!view.tether_form) view.tether_form = TetherForm::create();
    TetherForm& form = *view.tether_form;
    form.sync_amount(page->form);
    // The typed texts outlive a change of language; the placeholder follows it.
    if (std::string placeholder = translate("ostrelle.placeholder.address");
        placeholder != form.address_input->placeholder()) {
        // Set only when the translation differs from what the input shows, so an ordinary render
        // leaves the input untouched.
        form.address_input->set_placeholder(std::move(placeholder));
    }

    const bool send_tab = page->direction == ui::TetherDirection::Send;
    Element card =
        widgets::modal_card(560)
            .child(widgets::modal_title("waypoints", "Ostrelle"))
            .child(ui_kit::row()
                       .with_id("tether-tabs")
                       .gap(0.5f * kRem)
                       .child(direction_tab(ui::TetherDirection::Receive, !send_tab, !page->busy))
                       .child(direction_tab(ui::TetherDirection::Send, send_tab, !page->busy)))
            .child(widgets::hint(translate(send_tab ? "ostrelle.hint.send_intro"
                                                    : "ostrelle.hint.receive_intro"))
                       .with_id("tether-intro"));
    // Only the chosen tab's content is built. The Send inputs are not drawn on the Receive tab,
    // but their texts stay in the view's form.
    if (send_tab) {
        card.child(send_content(view, *page, form));
    } else {
        card.child(receive_content(*page));
    }
    // Placed outside the branch above, so loading or failed rates are reported on both tabs; with
    // the rates loaded there is no line to add.
    card.child(rates_line(page->rates));
    return std::move(card).child(footer(*page));
}

}  // namespace velmarin::pages::ostrelle
