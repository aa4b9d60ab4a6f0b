// The wallet page: the selected wallet's name and buttons, its status pills, the balances with
// the portfolio total, and the transactions that are not final yet.
#include <memory>

#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/pages/main.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::main {

using design::c;
using ui_kit::Align;
using ui_kit::Edges;

namespace {

namespace msg = ui::main_msg;

// A middle dot with a space on each side, put between the parts of a pending row's second line.
constexpr std::string_view kDot = " \u00B7 ";

// Used by rows that react to a click; an asset row without an asset id does not get it. The last
// byte of the colour is its alpha, 0x17 of 0xFF or about 9 per cent, so the row stays readable
// under the tint.
ui_kit::HoverStyle row_hover() {
    ui_kit::HoverStyle hover;
    hover.background = ui_kit::rgba(0x00C5FF17);
    return hover;
}

// A list that scrolls with the root view's handle, and over it a layer naming its scrollbar.
Element scrolling_block(std::string list_id, std::string bar_id,
                        std::shared_ptr<ui_kit::ScrollState> scroll, Element list) {
    // The list and the scrollbar must get the same scroll state, or the bar would not follow the
    // list; that is why `scroll` is copied into both and not moved. The bar's layer is the second
    // child, so it lies over the list. The zero minimum height lets the block become shorter than
    // its content, which is what makes it scroll.
    return ui_kit::box()
        .full_width()
        .min_height(0)
        .child(std::move(list).with_id(std::move(list_id)).full_width().scroll_y(scroll))
        .child(ui_kit::box().absolute().child(ui_kit::scrollbar(std::move(bar_id), scroll)));
}

Element header(std::string_view wallet, bool watch_only) {
    Element send_button = ui_kit::button("wallet-send", translate("common.send"))
                              .with_icon("arrow-up-right")
                              .with_variant(ui_kit::ButtonVariant::Primary)
                              .sized(ui_kit::ButtonSize::Large)
                              .action([] { send(msg::SendTx{}); });
    // A watch-only wallet keeps the button in its place, but disabled and with a tooltip giving
    // the reason. Receive below stays enabled, whatever the wallet.
    if (watch_only) send_button.disabled().with_tooltip(translate("main.watch_only.send"));
    // The wallet string appears twice: shortened by wallet_name as the large title, and as given
    // in the hint under it. Both end in an ellipsis when space is short, so the two buttons stay
    // visible.
    return ui_kit::row()
        .with_id("wallet-header")
        .items(Align::End)
        .gap(12)
        .child(ui_kit::column()
                   .grow()
                   .min_width(0)
                   .gap(4)
                   .child(widgets::kicker(translate("common.wallet")))
                   .child(ui_kit::text(wallet_name(wallet))
                              .with_id("wallet-name")
                              .text_size(28)
                              .weight(300)
                              .text_color(c(0xFFFFFF))
                              .min_width(0)
                              .ellipsis())
                   .child(widgets::hint(wallet).with_id("wallet-path").min_width(0).ellipsis()))
        .child(std::move(send_button))
        .child(ui_kit::button("wallet-receive", translate("common.receive"))
                   .with_icon("arrow-down-left")
                   .with_variant(ui_kit::ButtonVariant::Outlined)
                   .sized(ui_kit::ButtonSize::Large)
                   .action([] { send(msg::GetAddress{}); }));
}

Element pills(const std::optional<ui::page::Amp0Status>& amp0,
              const std::optional<ui::page::Amp2Status>& amp2, bool watch_only) {
    // Each pill depends on its own input, so from none to three can appear, and wrap() moves those
    // that do not fit to a further line. Without any, the empty row still stands in the page's
    // column.
    Element row = ui_kit::row().with_id("wallet-pills").wrap().gap(8);
    if (watch_only) {
        row.child(widgets::pill(translate("main.watch_only.pill"))
                      .with_id("pill-watch-only")
                      .gap(8)
                      .border(1, c(0x00C5FF))
                      .text_color(c(0x00C5FF))
                      .child(ui_kit::icon("eye", 16)));
    }
    if (amp0) row.child(widgets::pill(amp0_pill_text(*amp0)).with_id("pill-amp0"));
    if (amp2) row.child(widgets::pill(amp2_pill_text(*amp2)).with_id("pill-amp2"));
    return row;
}

Element balances_panel(app_view::AppView& view, const std::vector<ui::Balance>& balances,
                       const std::optional<ui::page::Portfolio>& portfolio) {
    Element total = ui_kit::column()
                        .with_id("portfolio")
                        .full_width()
                        .fixed()
                        .padding(Edges{16, 20, 16, 20})
                        .gap(4)
                        .border(Edges{0, 0, 1, 0}, c(0x14344E))
                        .child(widgets::kicker(translate("main.total_value")))
                        .child(ui_kit::text(portfolio_total(portfolio))
                                   .with_id("portfolio-total")
                                   .text_size(40)
                                   .weight(300)
                                   .text_color(c(0xFFFFFF))
                                   .min_width(0)
                                   .ellipsis());
    // The two totals are independent: a missing main total shows a dash, while a missing bitcoin
    // total leaves its line out.
    if (portfolio && portfolio->total_btc) {
        total.child(ui_kit::text(*portfolio->total_btc)
                        .with_id("portfolio-total-btc")
                        .text_size(14)
                        .text_color(c(0x8FB3CC)));
    }
    // Passed to table_head with 1 growing column: "asset" takes the free width and "amount" is
    // pushed to the right, above the amounts of the rows.
    const std::string labels[] = {translate("common.asset"), translate("common.amount")};
    // Balance rows have one height, so only those in view are built: a wallet holding hundreds
    // of assets would otherwise rebuild and reconcile every row on each frame.
    Element list;
    // An empty wallet gets a hint in place of the rows; the total and the column heads stay.
    if (balances.empty()) {
        list = ui_kit::column().full_height().child(
            ui_kit::box()
                .padding(Edges{24, 20, 24, 20})
                .child(widgets::hint(translate("main.empty.assets")).with_id("balances-empty")));
    } else {
        // The row builder outlives this call, while `balances` is the caller's reference, so the
        // builder works on a copy of its own. The shared pointer makes copying the builder cheap:
        // the vector is copied once per render, not once per copy of the lambda.
        auto rows = std::make_shared<const std::vector<ui::Balance>>(balances);
        // The list works out which rows are in view from kBalanceRowHeight, so asset_row must give
        // its rows exactly that height. The same scroll state goes to the scrolling block below.
        list = ui_kit::list(
                   "balances-list", rows->size(), kBalanceRowHeight,
                   [&view, rows](std::size_t i) { return asset_row(view, i, (*rows)[i]); },
                   view.balances_scroll)
                   .full_height();
    }
    // The total and the column heads keep their height and the scrolling block takes the rest, so
    // just the rows move.
    return widgets::panel()
        .with_id("balances-panel")
        .full_width()
        .grow()
        .min_height(0)
        .overflow_hidden()
        .child(std::move(total))
        .child(table_head(labels, 1))
        .child(scrolling_block("balances-list", "balances-scrollbar", view.balances_scroll,
                               std::move(list))
                   .grow());
}

Element pending_panel(app_view::AppView& view, const std::vector<ui::TxRow>& pending) {
    // The block is as high as its rows up to this limit and scrolls beyond it. Rows are all built
    // here, unlike the balances: tx_row sets a minimum height and not a fixed one, so a list of
    // equal rows would not fit them.
    Element list = ui_kit::column().max_height(kPendingMaxHeight);
    // With no pending rows the hint is the one child, as the loop after it does nothing.
    if (pending.empty()) {
        list.child(ui_kit::box()
                       .padding(Edges{16, 20, 16, 20})
                       .child(widgets::hint(translate("main.empty.pending")).with_id("txs-empty")));
    }
    for (std::size_t i = 0; i < pending.size(); ++i) list.child(tx_row(i, pending[i]));
    // This panel keeps the height of its content while the balances panel grows, so a new pending
    // row takes its space from the balances. The count in the heading covers rows scrolled out of
    // sight too.
    return widgets::panel()
        .with_id("pending-panel")
        .full_width()
        .fixed()
        .overflow_hidden()
        .child(ui_kit::row()
                   .full_width()
                   .padding(Edges{8, 20, 8, 20})
                   .items(Align::Center)
                   .border(Edges{0, 0, 1, 0}, c(0x14344E))
                   .child(ui_kit::box().grow().child(
                       widgets::kicker(pending_heading(pending.size())).with_id("pending-heading")))
                   .child(ui_kit::button("wallet-all-transactions",
                                         translate("main.pending.all_transactions"))
                              .with_icon("receipt")
                              .with_variant(ui_kit::ButtonVariant::Flat)
                              .sized(ui_kit::ButtonSize::Small)
                              .action([] { send(msg::Transactions{}); })))
        .child(scrolling_block("txs-list", "txs-scrollbar", view.pending_scroll, std::move(list)));
}

}  // namespace

std::string amp0_pill_text(const ui::page::Amp0Status& status) {
    // The connected text is put together here and is the same in every language; the connecting
    // one comes from the catalogue and also shows the id.
    if (status.connected) return "AMP ID " + status.amp_id;
    return translate("main.amp0.connecting", {{"amp_id", status.amp_id}});
}

std::string amp2_pill_text(const ui::page::Amp2Status& status) {
    // The order of the tests is the priority. A wid wins over everything, and a running
    // registration hides an earlier error: with `registering` true and `error` set, the pill says
    // registering. The last text is for a status with none of the three.
    if (status.wid) return "AMP2 " + *status.wid;
    if (status.registering) return translate("main.amp2.registering");
    if (status.error) return translate("main.amp2.registration_failed", {{"error", *status.error}});
    return translate("main.amp2.not_registered");
}

std::string pending_detail_line(const ui::TxRow& row) {
    std::string line;
    // With confirmations the whole phrase comes from the catalogue, so a translation can order its
    // parts. Without them the time and the detail are joined here.
    if (row.confirmations) {
        line = translate(
            "main.pending.line",
            {{"time", row.time}, {"subtitle", row.detail}, {"confirmations", *row.confirmations}});
    } else {
        line = row.time;
        line += kDot;
        line += row.detail;
    }
    // The memo follows either form. Time "10:42", detail "Sent" and memo "rent", without
    // confirmations, give "10:42 · Sent · rent".
    if (row.memo) {
        line += kDot;
        line += *row.memo;
    }
    return line;
}

std::string pending_heading(std::size_t count) {
    // Zero has a heading of its own without a number; 3 passes "3" to the counted one.
    if (count == 0) return translate("main.pending.heading");
    return translate("main.pending.heading_count", {{"count", std::to_string(count)}});
}

std::string portfolio_total(const std::optional<ui::page::Portfolio>& portfolio) {
    // A dash stands for both a missing portfolio and one without a total, so the large line is
    // never blank for want of a value and does not claim a zero.
    if (portfolio && portfolio->total) return *portfolio->total;
    return "\u2014";
}

Element table_head(std::span<const std::string> labels, std::size_t growing) {
    // The side padding of 20 is the same as in asset_row, so the heads line up with the edges of
    // the rows.
    Element head = ui_kit::row()
                       .full_width()
                       .fixed()
                       .padding(Edges{12, 20, 12, 20})
                       .border(Edges{0, 0, 1, 0}, c(0x14344E));
    for (std::size_t i = 0; i < labels.size(); ++i) {
        Element cell = ui_kit::box().child(widgets::kicker(labels[i]));
        // The first `growing` cells share the free width. With two labels and `growing` 1, index 0
        // grows and index 1 keeps the width of its text; 0 lets none grow.
        if (i < growing) cell.grow().min_width(0);
        head.child(std::move(cell));
    }
    return head;
}

Element asset_row(app_view::AppView& view, std::size_t index, const ui::Balance& balance) {
    // find() does not add an entry for an unknown icon, as operator[] would. An image that is not
    // there reaches asset_icon as a null pointer.
    const auto image = view.images.find(balance.icon);
    Element amounts = ui_kit::column().items(Align::End).gap(2);
    // Added before the amount, so the value stands above it; without a value the amount is alone
    // and the row centres it.
    if (balance.value) {
        amounts.child(ui_kit::text(*balance.value).no_wrap().text_size(12).text_color(c(0x8FB3CC)));
    }
    amounts.child(ui_kit::text(balance.amount).no_wrap().text_size(14).text_color(c(0xFFFFFF)));
    // The height must stay kBalanceRowHeight, the figure balances_panel gives its list. The names
    // may shrink to an ellipsis, the empty growing box takes up spare width, and the amounts keep
    // theirs, so a long name cannot cut a number off.
    Element row =
        ui_kit::row()
            .with_id(ui_kit::element_id("asset-row", index))
            .full_width()
            .height(kBalanceRowHeight)
            .fixed()
            .items(Align::Center)
            .gap(12)
            .padding(Edges{0, 20, 0, 20})
            .child(widgets::asset_icon(image == view.images.end() ? nullptr : image->second, 32))
            .child(
                ui_kit::column()
                    .min_width(0)
                    .gap(2)
                    .child(
                        ui_kit::text(balance.name).ellipsis().text_size(14).text_color(c(0xFFFFFF)))
                    .child(ui_kit::text(balance.ticker)
                               .ellipsis()
                               .text_size(12)
                               .text_color(c(0x8FB3CC))))
            .child(ui_kit::box().grow())
            .child(std::move(amounts).no_shrink());
    // Drawn from the second row on, so lines stand between rows and the first does not double the
    // line under the column heads.
    if (index > 0) row.border(Edges{1, 0, 0, 0}, c(0x14344E));
    // Without an asset id there is nothing to open, so the row goes back plain: no pointer cursor,
    // no hover tint and no action.
    if (!balance.asset_id) return row;
    // The handler takes a copy of the id, so a later click does not depend on the `balance`
    // reference.
    return std::move(row)
        .cursor(ui_kit::Cursor::Pointer)
        .hover(row_hover())
        .action([asset = *balance.asset_id] { send(msg::OpenAsset{asset}); });
}

Element tx_row(std::size_t index, const ui::TxRow& row) {
    // A pending transaction is grey throughout, title and amounts alike, and direction no longer
    // shows in the colour. Otherwise the title is white and each amount goes by its own flag:
    // outgoing is white, incoming 0x2CCCBF.
    const std::uint32_t title_tone = row.pending ? 0x8FB3CC : 0xFFFFFF;
    Element amounts = ui_kit::column().items(Align::End).gap(2).no_shrink();
    for (const ui::TxAmount& amount : row.amounts) {
        const std::uint32_t tone = row.pending ? 0x8FB3CC : amount.outgoing ? 0xFFFFFF : 0x2CCCBF;
        amounts.child(ui_kit::text(amount.text).no_wrap().text_size(14).text_color(c(tone)));
    }
    ui_kit::Handler open;
    // A peg order and a transaction open through different messages, although both carry the row's
    // id. The id is copied because the click comes after `row` may be gone.
    if (row.peg) {
        open = [id = row.id] { send(msg::OpenPeg{id}); };
    } else {
        open = [id = row.id] { send(msg::OpenTx{id}); };
    }
    // The height is a minimum, so a row with several amounts grows beyond 64 to hold them. The
    // text column shrinks with an ellipsis while the amounts keep their width.
    Element e = ui_kit::row()
                    .with_id(ui_kit::element_id("tx-row", index))
                    .full_width()
                    .min_height(64)
                    .fixed()
                    .items(Align::Center)
                    .gap(12)
                    .padding(Edges{8, 20, 8, 20})
                    .cursor(ui_kit::Cursor::Pointer)
                    .hover(row_hover())
                    .action(std::move(open))
                    .child(ui_kit::column()
                               .grow()
                               .min_width(0)
                               .gap(2)
                               .child(ui_kit::text(row.title).ellipsis().text_size(14).text_color(
                                   c(title_tone)))
                               .child(ui_kit::text(pending_detail_line(row))
                                          .ellipsis()
                                          .text_size(12)
                                          .text_color(c(0x8FB3CC))))
                    .child(std::move(amounts));
    // The first row has no line of its own, since the heading above the list already ends in one.
    if (index > 0) e.border(Edges{1, 0, 0, 0}, c(0x14344E));
    return e;
}

Element wallet_page(app_view::AppView& view, std::string_view wallet,
                    const std::vector<ui::Balance>& balances,
                    const std::optional<ui::page::Portfolio>& portfolio,
                    const std::vector<ui::TxRow>& pending,
                    const std::optional<ui::page::Amp0Status>& amp0,
                    const std::optional<ui::page::Amp2Status>& amp2, bool watch_only) {
    // From top to bottom the header, the pills and the pending panel take the height they need,
    // and the balances panel grows into what is left of the full height. `watch_only` reaches both
    // the header and the pills, so the disabled Send button and the pill that explains it appear
    // together.
    return ui_kit::column()
        .with_id("wallet-page")
        .grow()
        .min_width(0)
        .full_height()
        .gap(16)
        .padding(Edges{24, 28, 24, 28})
        .child(header(wallet, watch_only))
        .child(pills(amp0, amp2, watch_only))
        .child(balances_panel(view, balances, portfolio))
        .child(pending_panel(view, pending));
}

}  // namespace velmarin::pages::main
