// Turning the page stack into the window's element tree: the base page, the content inside the
// main page, the popups stacked over them, and the end of each page's cached state once its page
// has left the stack.
#include <algorithm>

#include "platform/base/src/hex.h"
#include "platform/ui_kit/src/theme.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/pages/connect_jade.h"
#include "velmarin_desktop/ui/src/pages/get_address.h"
#include "velmarin_desktop/ui/src/pages/jade_sign.h"
#include "velmarin_desktop/ui/src/pages/show_address.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::app_view {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
using ui_kit::Element;

namespace {

// Lengths are written as multiples of this: the gap of 0.75 on the starting screen comes to 12.
constexpr float kRem = 16;

// True when at least one page, at whatever depth of the stack, is one of `Kinds`; several kinds
// are joined by "or". An empty stack gives false.
template <class... Kinds>
bool holds_any(const ui::Pages& stack) {
    return std::ranges::any_of(
        stack, [](const ui::UiPage& p) { return (std::holds_alternative<Kinds>(p) || ...); });
}

// True when a settings page on the stack shows one of `subpages`. The sub-page is held inside the
// settings page and is no stack entry of its own, so holds_any cannot tell one from another.
bool settings_on(const ui::Pages& stack, std::initializer_list<ui::SettingsKind> subpages) {
    return std::ranges::any_of(stack, [&](const ui::UiPage& p) {
        const auto* settings = std::get_if<page::Settings>(&p);
        return settings &&
               std::ranges::find(subpages, ui::settings_kind(settings->page)) != subpages.end();
    });
}

// Pages that fill the window beneath the popups. render() draws the first one it meets as the
// base.
bool is_base(const ui::UiPage& p) {
    return std::holds_alternative<page::FatalError>(p) || std::holds_alternative<page::Terms>(p) ||
           std::holds_alternative<page::Main>(p);
}

// Pages shown inside the main page, not over it: render() gives them no layer and passes the first
// one to the main page through content_page().
bool is_content(const ui::UiPage& p) {
    return std::holds_alternative<page::Markets>(p) || std::holds_alternative<page::Addresses>(p) ||
           std::holds_alternative<page::Transactions>(p);
}

// The close actions of the sent confirmations.
void close_send() {
    // Nothing is taken off the page stack here or in the four functions below: each only sends its
    // flow's close message to the backend.
    backend::Backend::send(ui::msg::SendTx{ui::page_msg::Close{}});
}
void close_ostrelle() {
    backend::Backend::send(ui::msg::Ostrelle{ui::ostrelle_msg::Close{}});
}
void close_swap() {
    backend::Backend::send(ui::msg::InstantSwap{ui::page_msg::Close{}});
}
void close_order() {
    backend::Backend::send(ui::msg::Markets{ui::markets_msg::Order{ui::order_msg::CloseSent{}}});
}
void close_peg() {
    backend::Backend::send(ui::msg::Peg{ui::page_msg::Close{}});
}

// A 32-byte transaction id in its usual text form: bytes reversed, lower-case hexadecimal.
std::string txid_text(const base::ByteArray<32>& txid) {
    // The last byte is written first: an id whose bytes begin AB CD gives a text of 64 characters
    // ending in "cdab".
    return base::to_hex_reversed(txid.span());
}

}  // namespace

// The first page from the bottom that matches one of the three groups decides; pages further up
// are not looked at. [Main, Peg, PegSent] gives 2 through page::Peg, and a stack with no matching
// page gives 0.
std::uint32_t rail_highlight(const ui::Pages& stack) {
    for (const ui::UiPage& p : stack) {
        if (std::holds_alternative<page::Ostrelle>(p) ||
            std::holds_alternative<page::OstrelleDeposit>(p) ||
            std::holds_alternative<page::OstrelleConfirm>(p) ||
            std::holds_alternative<page::OstrelleSent>(p)) {
            return 3;
        }
        if (std::holds_alternative<page::InstantSwap>(p) ||
            std::holds_alternative<page::InstantSwapSent>(p)) {
            return 1;
        }
        if (std::holds_alternative<page::Peg>(p)) return 2;
    }
    return 0;
}

// Null when the stack has no content page; with several, the lowest one is taken. The pointer
// leads into `stack` itself, so it must not be used after that stack is changed or destroyed.
const ui::UiPage* content_page(const ui::Pages& stack) {
    const auto it = std::ranges::find_if(stack, is_content);
    return it == stack.end() ? nullptr : &*it;
}

// Drops the cached input of pages that are no longer on the stack, so that a later visit starts
// afresh. A form whose page is still there is left alone, which keeps half-typed input across
// redraws. A new page with a cached form needs its own line here, or its input outlives it.
void AppView::apply_rendered_page_rule() {
    const ui::Pages& s = pages;
    using SP = ui::SettingsKind;
    if (!holds_any<page::ReviewMnemonic>(s)) review_form.reset();
    if (!holds_any<page::WatchOnly>(s)) descriptors_input.reset();
    // The whole stack counts, not just its top: with [Main, SendTx, SendTxConfirm] the form stays,
    // with [Main, SendTxSent] it goes.
    if (!holds_any<page::SendTx>(s)) send_form.reset();
    // One form serves the new-wallet page and two settings sub-pages, so it goes only when none of
    // them is showing. A settings page on some other sub-page does not keep it.
    if (!holds_any<page::NewWalletPin>(s) && !settings_on(s, {SP::SetPin, SP::DisablePin})) {
        pin_form.reset();
    }
    if (!holds_any<page::InstantSwap>(s)) swap_form.reset();

    pages::markets::sync_order_form(*this);
    pages::transactions::sync_search(*this);
    pages::tx_details::sync_memo(*this);

    // Back to false, so the choice made for one address does not carry over to the next visit.
    if (!holds_any<page::ShowAddress>(s)) receive_qr_shown = false;
    if (!holds_any<page::Peg>(s)) peg_form.reset();
    if (!holds_any<page::PegStatus>(s)) peg_status_form.reset();
    // The form is shared by these three pages and survives a move from one to another.
    // OstrelleSent is not among them, so a stack left with only that confirmation drops the form.
    if (!holds_any<page::Ostrelle, page::OstrelleDeposit, page::OstrelleConfirm>(s)) {
        tether_form.reset();
    }
    // Narrower than the test for tether_form: replacing the deposit page with the confirm page
    // clears this flag while the form stays.
    if (!holds_any<page::OstrelleDeposit>(s)) deposit_qr_shown = false;
    if (!holds_any<page::JadeDevice>(s)) jade_device_form.reset();
    if (!holds_any<page::JadeAccounts>(s)) jade_accounts_form.reset();
    if (!holds_any<page::CountryRestrictions>(s)) country_form.reset();
    // Only the settings renderer drops these when it shows another sub-page; without a settings
    // page on the stack nothing would, and a typed recovery phrase would stay in a live input.
    if (!holds_any<page::Settings>(s)) {
        restore_input.reset();
        proxy_form.reset();
        electrum_form.reset();
        export_qr_row.reset();
    }
}

// Builds a new tree from the page stack on each call. Walking up from the bottom, a page becomes
// the base, is skipped as content, or gets an overlay layer of its own, so the layers are added in
// stack order.
Element AppView::render() {
    const ui_kit::ThemeConfig& theme = ui_kit::theme();
    Element root = ui_kit::column()
                       .with_id("app-root")
                       .full_width()
                       .full_height()
                       .background(theme.color("background"))
                       .text_color(theme.color("foreground"));
    // Without a page there is no base to draw, so a spinner and a hint stand alone; the cache rule
    // and the walk below run only once the stack has a page.
    if (pages.empty()) {
        return std::move(root).child(ui_kit::column()
                                         .with_id("app-starting")
                                         .grow()
                                         .centered()
                                         .gap(0.75f * kRem)
                                         .child(ui_kit::spinner())
                                         .child(widgets::hint(translate("app.starting"))));
    }
    // Runs ahead of the page renderers, so they do not pick up a form left over from a page that
    // has gone.
    apply_rendered_page_rule();

    // Handlers may change the stack while this tree lives; the walk uses its own copy.
    const ui::Pages stack = pages;
    bool base_drawn = false;
    for (std::size_t index = 0; index < stack.size(); ++index) {
        const ui::UiPage& p = stack[index];
        // A further base page fails this test and is not content either, so it ends up as a layer
        // that render_popup() fills with an empty box.
        if (is_base(p) && !base_drawn) {
            base_drawn = true;
            if (const auto* fatal = std::get_if<page::FatalError>(&p)) {
                root.child(pages::fatal_error::render(fatal->text));
            } else if (std::holds_alternative<page::Terms>(p)) {
                root.child(pages::terms::render());
            } else {
                // Highlight and content are taken from the whole stack, not from this page: an
                // InstantSwap popup higher up sets the highlight to 1. The content pointer leads
                // into the local copy, which lives until render() returns.
                root.child(pages::main::render(*this, std::get<page::Main>(p),
                                               rail_highlight(stack), content_page(stack)));
            }
            continue;
        }
        if (is_content(p)) continue;
        // The index counts base and content pages too: in [Main, Markets, SendTx] the popup's
        // layer is number 2.
        Element layer =
            widgets::overlay(render_popup(p, index)).with_id(ui_kit::element_id("layer", index));
        // Only the top page's layer keeps the overlay's own background, so the backgrounds of
        // stacked popups do not add up. In [Main, SendTx, SendTxConfirm] layer 1 turns transparent
        // and layer 2 keeps its background.
        if (index + 1 != stack.size()) layer.style.background = ui_kit::kTransparent;
        root.child(std::move(layer));
    }
    return root;
}

// Picks the renderer by the page's type, at compile time for each alternative. The final else
// takes whatever type has no branch, so a new popup kind that is not added here still compiles but
// shows an empty layer.
Element AppView::render_popup(const ui::UiPage& p, std::size_t index) {
    namespace pg = velmarin::pages;
    // `page` and `p` refer into render()'s local copy of the stack, which is gone once the tree is
    // returned. A handler that stays in the tree must hold copies of what it needs, not these
    // references.
    return std::visit(
        [&]<class P>(const P& page) -> Element {
            if constexpr (std::is_same_v<P, page::ErrorPopup>) {
                return pg::error_popup::render(page.text, index);
            } else if constexpr (std::is_same_v<P, page::EnterPin>) {
                return pg::enter_pin::render(*this, page);
            } else if constexpr (std::is_same_v<P, page::JadeSign>) {
                return pg::jade_sign::render(page);
            } else if constexpr (std::is_same_v<P, page::Settings>) {
                return pg::settings::render(*this, page.page);
            } else if constexpr (std::is_same_v<P, page::AssetDetails>) {
                return pg::asset_details::render(*this, page);
            } else if constexpr (std::is_same_v<P, page::CountryRestrictions>) {
                return pg::country_restrictions::render(*this, p);
            } else if constexpr (std::is_same_v<P, page::AddWallet>) {
                return pg::add_wallet::render();
            } else if constexpr (std::is_same_v<P, page::ConnectJade>) {
                return pg::connect_jade::render(page);
            } else if constexpr (std::is_same_v<P, page::JadeDevice>) {
                return pg::jade_device::render(*this, page);
            } else if constexpr (std::is_same_v<P, page::JadeAccounts>) {
                return pg::jade_accounts::render(*this, page);
            } else if constexpr (std::is_same_v<P, page::NewWalletPin>) {
                return pg::new_wallet_pin::render(*this, page.error, page.busy);
            } else if constexpr (std::is_same_v<P, page::WatchOnly>) {
                return pg::watch_only::render(*this, page);
            } else if constexpr (std::is_same_v<P, page::Amp0Setup>) {
                return pg::amp0_setup::render(page.error);
            } else if constexpr (std::is_same_v<P, page::ReviewMnemonic>) {
                return pg::review_mnemonic::render(*this, p);
            } else if constexpr (std::is_same_v<P, page::GetAddress>) {
                return pg::get_address::render(page.ready, page.accounts, page.btc_accounts);
            } else if constexpr (std::is_same_v<P, page::ShowAddress>) {
                return pg::show_address::render(*this, page);
            } else if constexpr (std::is_same_v<P, page::SendTx>) {
                return pg::send_tx::render_create(*this, page);
            } else if constexpr (std::is_same_v<P, page::SendTxConfirm>) {
                return pg::send_tx::render_confirm(*this, page);
            } else if constexpr (std::is_same_v<P, page::SendTxSent>) {
                // The five sent confirmations share render_sent() and differ in the id, the texts
                // and the close function handed to it.
                return pg::send_tx::render_sent(*this, page.txid,
                                                translate("app.sent.transaction_title"),
                                                translate("app.sent.transaction_text"), close_send);
            } else if constexpr (std::is_same_v<P, page::Ostrelle>) {
                return pg::ostrelle::render(*this, p);
            } else if constexpr (std::is_same_v<P, page::OstrelleDeposit>) {
                return pg::ostrelle::render_deposit(*this, page.address, page.chain, page.terms);
            } else if constexpr (std::is_same_v<P, page::OstrelleConfirm>) {
                return pg::ostrelle::render_confirm(p);
            } else if constexpr (std::is_same_v<P, page::OstrelleSent>) {
                return pg::send_tx::render_sent(*this, page.txid, translate("app.sent.usdt_title"),
                                                pg::ostrelle::sent_text(page.chain, page.expected),
                                                close_ostrelle);
            } else if constexpr (std::is_same_v<P, page::InstantSwap>) {
                return pg::instant_swap::render(*this, page);
            } else if constexpr (std::is_same_v<P, page::InstantSwapSent>) {
                // This page and the market order one hold the id as raw bytes, so it is turned
                // into text first; the other confirmations pass theirs on unchanged.
                return pg::send_tx::render_sent(*this, txid_text(page.txid),
                                                translate("app.sent.swap_title"),
                                                translate("app.sent.swap_text"), close_swap);
            } else if constexpr (std::is_same_v<P, page::MarketOrderReview>) {
                return pg::markets::render_review(page);
            } else if constexpr (std::is_same_v<P, page::MarketOrderSent>) {
                return pg::send_tx::render_sent(*this, txid_text(page.txid),
                                                translate("app.sent.order_title"),
                                                translate("app.sent.swap_text"), close_order);
            } else if constexpr (std::is_same_v<P, page::Peg>) {
                return pg::peg::render(*this, page);
            } else if constexpr (std::is_same_v<P, page::PegOrder>) {
                return pg::peg::render_order(*this, page);
            } else if constexpr (std::is_same_v<P, page::PegSent>) {
                // The direction changes only the title; the text and the close action are the same
                // both ways.
                return pg::send_tx::render_sent(
                    *this, page.txid,
                    translate(page.peg_out ? "app.sent.peg_out_title" : "app.sent.peg_in_title"),
                    translate("app.sent.peg_text"), close_peg);
            } else if constexpr (std::is_same_v<P, page::TxDetails>) {
                return pg::tx_details::render(*this, page);
            } else if constexpr (std::is_same_v<P, page::PegStatus>) {
                return pg::peg_status::render(*this, p);
            } else {
                // Base and content pages have no popup form: an empty layer.
                return ui_kit::box();
            }
        },
        p);
}

}  // namespace velmarin::app_view
