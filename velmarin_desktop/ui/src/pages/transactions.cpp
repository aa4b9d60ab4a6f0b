/*
 * Draws the transactions page from its page state and sends what the user does to the backend.
 * render stacks the header, the filter chips, any error notes and the table; filter, search and
 * export go out as Transactions messages, while pressing a row goes through main::send to open it.
 * The view holds what must survive a redraw: the search input and two scroll states, each shared
 * by the scrolled content and its scrollbar. sync_search creates and drops the search input by the
 * page stack, and the header draws it only if it exists.
 */
#include "velmarin_desktop/ui/src/pages/transactions.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/pages/main.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::transactions {

using design::c;
using ui_kit::Align;
using ui_kit::Edges;
using ui_kit::Element;

namespace {

namespace msg = ui::transactions_msg;

// The unit of the gaps below: 0.5f * kRem is 8.
constexpr float kRem = 16;

// For messages about the list itself. Opening a row uses main::send instead.
void send(ui::UiTransactions message) {
    backend::Backend::send(ui::msg::Transactions{std::move(message)});
}

// One filter button: the filter it sends and the translation key of its label. The key is
// translated at drawing time, which lets the table be constexpr.
struct Chip {
    ui::TxFilter filter;
    const char* key;
};
// The order here is the order on screen. The size must match the entries: a larger one would
// compile and leave chips with a null key.
constexpr std::array<Chip, 6> kChips = {{
    {ui::TxFilter::All, "transactions.filter.all"},
    {ui::TxFilter::Received, "transactions.filter.received"},
    {ui::TxFilter::Sent, "transactions.filter.sent"},
    {ui::TxFilter::Swaps, "transactions.filter.swaps"},
    {ui::TxFilter::Transfers, "transactions.filter.transfers"},
    {ui::TxFilter::Pegs, "transactions.filter.pegs"},
}};

// The fixed columns: date, type, amount and status.
constexpr float kDateWidth = 140;
// The head and the row cells use the same constants, which keeps the columns aligned. The fixed
// ones take 140 + 90 + 340 + 100 = 670, and the details column gets what remains.
constexpr float kTypeWidth = 90;
constexpr float kAmountWidth = 340;
constexpr float kStatusWidth = 100;

// True for empty text as well, since all_of holds for an empty range. The characters are compared
// one by one because std::isspace depends on the locale and is undefined for negative char values,
// which UTF-8 bytes can be.
bool blank(std::string_view text) {
    return std::ranges::all_of(text, [](char ch) {
        return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
    });
}

// The detail text keeps its full width, and what follows it is cut with an ellipsis when the
// column is narrow. A peg shows the detail alone; other rows add the memo or, without one, the
// shortened transaction id.
Element details_cell(const ui::TxRow& row) {
    Element cell =
        ui_kit::row().grow().min_width(0).overflow_hidden().items(Align::Center).gap(0.5f * kRem);
    cell.child(ui_kit::text(row.detail).no_wrap().no_shrink().text_color(c(0x8FB3CC)));
    if (row.peg) return cell;
    // Tests that a memo is present, not that it has text: an empty memo still takes the place of
    // the id.
    if (row.memo) {
        return std::move(cell).child(
            ui_kit::text(*row.memo).min_width(0).ellipsis().text_color(c(0xE4F1FA)));
    }
    return std::move(cell).child(ui_kit::text(widgets::short_id(row.id))
                                     .min_width(0)
                                     .ellipsis()
                                     .mono()
                                     .text_color(c(0x5E86A3)));
}

// A row may hold several amounts; they sit side by side at the right edge, and what exceeds the
// fixed width is clipped.
Element amount_cell(const ui::TxRow& row) {
    Element cell = ui_kit::row()
                       .width(kAmountWidth)
                       .fixed()
                       .justify(ui_kit::Justify::End)
                       .items(Align::Center)
                       .gap(0.75f * kRem)
                       .overflow_hidden();
    for (const ui::TxAmount& amount : row.amounts) {
        // Pending is tested first, so an unsettled amount is grey in either direction. Otherwise
        // outgoing amounts are white and incoming ones teal.
        const std::uint32_t tone = row.pending ? 0x8FB3CC : amount.outgoing ? 0xFFFFFF : 0x2CCCBF;
        cell.child(ui_kit::text(amount.text).no_wrap().no_shrink().mono().text_color(c(tone)));
    }
    return cell;
}

// The button opens a menu with the two CSV layouts, and the choice there sends the export message.
Element export_control(const ui::page::Transactions& page) {
    Element button = ui_kit::button("transactions-export", translate("transactions.export.button"))
                         .with_icon("download")
                         .no_shrink();
    // Returns before the menu is attached, so a page that cannot be exported has a disabled button
    // with nothing behind it.
    if (!page.exportable) return std::move(button).disabled();
    std::vector<ui_kit::MenuItem> items;
    items.push_back({"transactions-export-asset-lines",
                     translate("transactions.export.asset_lines"), "",
                     [] { send(msg::ExportCsv{ui::CsvFormat::AssetLines}); }});
    items.push_back({"transactions-export-asset-columns",
                     translate("transactions.export.asset_columns"), "",
                     [] { send(msg::ExportCsv{ui::CsvFormat::AssetColumns}); }});
    return std::move(button).with_menu(std::move(items));
}

Element header(app_view::AppView& view, const ui::page::Transactions& page) {
    Element row = ui_kit::row()
                      .with_id("transactions-header")
                      .fixed()
                      .items(Align::End)
                      .gap(0.5f * kRem)
                      .child(ui_kit::column()
                                 .grow()
                                 .min_width(0)
                                 .gap(0.25f * kRem)
                                 .child(widgets::kicker(translate("common.wallet")))
                                 .child(ui_kit::text(translate("common.transactions"))
                                            .text_size(28)
                                            .weight(300)
                                            .text_color(c(0xFFFFFF)))
                                 .child(widgets::hint(count_line(page.rows.size(), page.total))
                                            .with_id("transactions-count")));
    // The input is made by sync_search and not here. If that has not run for this page, the header
    // is drawn without a search box.
    if (view.search_input) {
        row.child(ui_kit::box().width(240).fixed().child(
            ui_kit::text_input(view.search_input).with_id("transactions-search")));
    }
    return std::move(row).child(export_control(page));
}

// Highlights the chip equal to `selected`, which comes from the page. A press only sends the
// filter; the highlight moves once the page state has changed.
Element chips(ui::TxFilter selected) {
    Element row = ui_kit::row().with_id("transactions-filters").fixed().wrap().gap(0.5f * kRem);
    for (const Chip& chip : kChips) {
        // The element id uses the value of the filter and not its place in kChips, so reordering
        // the chips leaves their ids unchanged.
        const auto value = static_cast<std::size_t>(chip.filter);
        row.child(widgets::segment({"transactions-filter", value}, translate(chip.key),
                                   chip.filter == selected)
                      .action([filter = chip.filter] { send(msg::Filter{filter}); }));
    }
    return row;
}

// The entry without a width is the details column, which grows like details_cell does. The last
// flag is true for amount and status, the columns set to the right.
Element columns_head() {
    return widgets::table_head({
        {translate("common.date"), kDateWidth, false},
        {translate("common.type"), kTypeWidth, false},
        {translate("transactions.column.details"), std::nullopt, false},
        {translate("common.amount"), kAmountWidth, true},
        {translate("common.status"), kStatusWidth, true},
    });
}

// The head and the body share one horizontally scrolling column, so they move sideways together
// and stay aligned. Vertical scrolling belongs to the rows alone, which keeps the head in view.
// Both scrollbars are absolute children of the panel, outside that column, so they do not move
// with the content.
Element table_panel(app_view::AppView& view, const ui::page::Transactions& page) {
    Element body;
    if (page.rows.empty_list()) {
        body = ui_kit::box()
                   .padding(Edges{24, 20, 24, 20})
                   .child(widgets::hint(empty_text(page)).with_id("transactions-empty"));
    } else {
        // tx_row draws each row given to it from the shared list. The scroll state passed here is
        // the one the vertical scrollbar reads below.
        body = widgets::shared_rows<ui::TxRow>("transactions-table", page.rows.shared(), tx_row,
                                               view.transactions_scroll)
                   .full_width()
                   .grow()
                   .min_height(0);
    }
    Element panel = widgets::panel()
                        .with_id("transactions-panel")
                        .full_width()
                        .grow()
                        .min_height(0)
                        .overflow_hidden()
                        .child(ui_kit::column()
                                   .with_id("transactions-columns")
                                   .full_width()
                                   .full_height()
                                   .scroll_x(view.transactions_hscroll)
                                   .child(ui_kit::column()
                                              .full_width()
                                              .full_height()
                                              .min_width(kTableMinWidth)
                                              .child(columns_head())
                                              .child(std::move(body))));
    // The empty hint does not use transactions_scroll, so the vertical bar is left out with it.
    // The horizontal bar stays, because the head can be wider than the panel even without rows.
    if (!page.rows.empty_list()) {
        panel.child(ui_kit::box().absolute().child(
            ui_kit::scrollbar("transactions-table-bar", view.transactions_scroll)));
    }
    return std::move(panel).child(ui_kit::box().absolute().child(
        ui_kit::scrollbar("transactions-table-hbar", view.transactions_hscroll)));
}

}  // namespace

// The short form is used when everything is listed, the filtered form otherwise. Singular or
// plural follows the total and not the listed number: 3 of 3 gives count.other, 3 of 12 gives
// count.filtered_other, and 0 of 1 gives count.filtered_one.
std::string count_line(std::size_t listed, std::uint32_t total) {
    const std::string t = std::to_string(total);
    if (listed == total) {
        return translate(total == 1 ? "transactions.count.one" : "transactions.count.other",
                         {{"total", t}});
    }
    return translate(
        total == 1 ? "transactions.count.filtered_one" : "transactions.count.filtered_other",
        {{"listed", std::to_string(listed)}, {"total", t}});
}

// The order of the tests matters: while loading, an empty list says nothing yet about matches, so
// that text wins over an active filter. A search of only spaces counts as no search, and with the
// All filter it gives "none yet" instead of "no match".
std::string empty_text(const ui::page::Transactions& page) {
    if (page.loading) return translate("transactions.empty.loading");
    if (page.filter != ui::TxFilter::All || !blank(page.search)) {
        return translate("transactions.empty.no_match");
    }
    return translate("transactions.empty.none_yet");
}

// A confirmations text from the row wins over the pending flag. Without it the flag decides, with
// separate wording for pegs: in progress and done instead of pending and confirmed.
std::string status_text(const ui::TxRow& row) {
    if (row.confirmations) return *row.confirmations;
    if (row.pending) {
        return translate(row.peg ? "transactions.status.in_progress" : "common.pending");
    }
    return translate(row.peg ? "common.done" : "common.confirmed");
}

// Draws one row in the column order of columns_head. The index serves the element id and
// table_row, while the press handler works by transaction id and does not depend on the row's
// position.
Element tx_row(std::size_t index, const ui::TxRow& row) {
    ui_kit::Handler open;
    if (row.peg) {
        // The id is copied into the handler, which may run after the row it came from has been
        // replaced.
        open = [id = row.id] { main::send(ui::main_msg::OpenPeg{id}); };
    } else {
        open = [id = row.id] { main::send(ui::main_msg::OpenTx{id}); };
    }
    // Follows status_text: amber is used for the confirmations and pending texts, grey for the
    // final ones.
    const bool warning = row.confirmations || row.pending;
    return widgets::table_row(ui_kit::element_id("transactions-row", index), index)
        .action(std::move(open))
        .child(widgets::table_cell(row.time, kDateWidth, 0x8FB3CC, false))
        .child(widgets::table_cell(row.title, kTypeWidth, 0xFFFFFF, false))
        .child(details_cell(row))
        .child(amount_cell(row))
        .child(widgets::table_cell(status_text(row), kStatusWidth, warning ? 0xFFB43D : 0x8FB3CC,
                                   true));
}

// Ties the life of the search input to the page. The whole stack is searched, not just its top, so
// a popup over the list keeps the typed text; once the page has left the stack the input is
// dropped, and the next visit starts empty. Call it before render, which only reads the input.
void sync_search(app_view::AppView& view) {
    const bool shown = std::ranges::any_of(view.stack(), [](const ui::UiPage& p) {
        return std::holds_alternative<ui::page::Transactions>(p);
    });
    if (!shown) {
        view.search_input.reset();
        return;
    }
    // Keeps the existing input: a new one would lose the typed text.
    if (view.search_input) return;
    view.search_input =
        ui_kit::TextInput::create({.placeholder = translate("transactions.placeholder.search")});
    // The text goes out unchanged, with any spaces around it, and the filtered rows come back
    // through the page state.
    view.search_input->subscribe([](const std::string& text) { send(msg::Search{text}); });
}

// The errors are notes above the table and do not replace it, so rows already loaded stay visible.
// Both can show at once.
Element render(app_view::AppView& view, const ui::page::Transactions& page) {
    Element column = ui_kit::column()
                         .with_id("transactions-page")
                         .grow()
                         .min_width(0)
                         .full_height()
                         .gap(kRem)
                         .padding(Edges{24, 28, 24, 28})
                         .child(header(view, page))
                         .child(chips(page.filter));
    if (page.export_error) {
        column.child(widgets::note(true, *page.export_error).with_id("transactions-export-error"));
    }
    // This error is placed inside a translated sentence, whereas the export error above is shown
    // as it comes.
    if (page.error) {
        column.child(widgets::note(true, translate("transactions.error.account_failed",
                                                   {{"error", *page.error}}))
                         .with_id("transactions-error"));
    }
    return std::move(column).child(table_panel(view, page));
}

}  // namespace velmarin::pages::transactions
