/*
 * Turns the wallet's page data into a header with two tabs, an optional error note and a panel
 * holding one table. The open tab is kept in view.addresses_tab, which the tab buttons, the column
 * heads and the body read alike, so one redraw after a click switches them together. The body
 * hands the matching row builder to the table as a callback, and that callback keeps a reference
 * to the view, which therefore has to outlive the elements built here. Each table is bound to its
 * own scroll state on the view, so the two lists keep separate positions.
 */
#include "velmarin_desktop/ui/src/pages/addresses.h"

#include <utility>
#include <vector>

#include "platform/ui_kit/src/desktop.h"
#include "platform/ui_kit/src/host.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"

namespace velmarin::pages::addresses {

using design::c;
using ui_kit::Align;
using ui_kit::Edges;
using ui_kit::Element;

namespace {

// The unit for most gaps and paddings here: 0.25f * kRem is 4 and 1.5f * kRem is 24.
constexpr float kRem = 16;

// These widths are shared by the column heads and the cells beneath them, so a change here moves
// both and they stay lined up. The address column has no constant because it takes what is left:
// the others need 570 on the Addresses tab and 660 on the Coins tab.
constexpr float kAccountWidth = 170;
constexpr float kTypeWidth = 110;
constexpr float kOutputsWidth = 70;
constexpr float kHoldsWidth = 220;
constexpr float kAmountWidth = 200;
constexpr float kOutpointWidth = 190;
constexpr float kStatusWidth = 100;

std::string joined(const std::vector<std::string>& texts) {
    // An empty list gives a dash, so the cell is not left blank.
    if (texts.empty()) return "\u2014";
    std::string out;
    for (const std::string& t : texts) {
        // The test is on the text built so far, not on the position, so {"a", "b"} gives "a, b"
        // and an empty first entry adds no comma.
        if (!out.empty()) out += ", ";
        out += t;
    }
    return out;
}

// The order and widths must follow the cells that address_row and utxo_row add, since nothing but
// the order ties a head to its cell. The entry with std::nullopt in place of a width is the
// address column, which mono fills in the rows.
std::vector<widgets::Column> head_of(Tab tab) {
    if (tab == Tab::Addresses) {
        return {{translate("addresses.column.account"), kAccountWidth, false},
                {translate("common.type"), kTypeWidth, false},
                {translate("common.address"), std::nullopt, false},
                {translate("common.outputs"), kOutputsWidth, true},
                {translate("addresses.column.holds"), kHoldsWidth, true}};
    }
    return {{translate("addresses.column.account"), kAccountWidth, false},
            {translate("common.amount"), kAmountWidth, false},
            {translate("common.address"), std::nullopt, false},
            {translate("addresses.column.outpoint"), kOutpointWidth, false},
            {translate("common.status"), kStatusWidth, true}};
}

Element header(app_view::AppView& view, const ui::page::Addresses& page) {
    // Indexed by the numeric value of Tab, so the order must be that of the enum: Addresses is 0
    // and Coins is 1. Both counts are shown whichever tab is open.
    const std::string labels[] = {
        translate("addresses.tab.addresses", {{"count", std::to_string(page.addresses.size())}}),
        translate("addresses.tab.coins", {{"count", std::to_string(page.utxos.size())}}),
    };
    Element tabs = ui_kit::row().with_id("addresses-tabs").gap(0.25f * kRem);
    for (const Tab tab : {Tab::Addresses, Tab::Coins}) {
        const auto index = static_cast<std::size_t>(tab);
        tabs.child(
            widgets::segment({"addresses-tab", index}, labels[index], view.addresses_tab == tab)
                .action([&view, tab] {
                    // The choice stays on this side: nothing goes to the model.
                    view.addresses_tab = tab;
                    // Setting the field draws nothing by itself; the redraw brings up the new tab.
                    view.redraw();
                }));
    }
    return ui_kit::row()
        .with_id("addresses-header")
        .fixed()
        .items(Align::End)
        .gap(0.5f * kRem)
        .child(ui_kit::column()
                   .grow()
                   .min_width(0)
                   .gap(0.25f * kRem)
                   .child(widgets::kicker(translate("common.wallet")))
                   .child(ui_kit::text(translate("common.addresses"))
                              .text_size(28)
                              .weight(300)
                              .text_color(c(0xFFFFFF))))
        .child(std::move(tabs));
}

// Takes the table's place in the panel. The column heads stay above it, because render adds them
// without looking at the list.
Element empty_body(std::string text) {
    return ui_kit::box()
        .padding(Edges{1.5f * kRem, 1.25f * kRem, 1.5f * kRem, 1.25f * kRem})
        .child(widgets::hint(text).with_id("addresses-empty"));
}

// The list and, over it, the layer naming its scrollbar.
Element list_block(std::string id, std::shared_ptr<ui_kit::ScrollState> scroll, Element list) {
    // Derived from the list's id so that the two tables get different scrollbar ids: "utxos-table"
    // gives "utxos-table-bar".
    std::string bar = id + "-bar";
    // min_height(0) lets the box be shorter than its content, so that a long list scrolls inside
    // the panel instead of stretching it. The scrollbar sits in an absolute box and takes no room
    // from the rows.
    return ui_kit::box()
        .full_width()
        .grow()
        .min_height(0)
        .child(std::move(list).full_width().full_height())
        .child(ui_kit::box().absolute().child(ui_kit::scrollbar(std::move(bar), scroll)));
}

Element body(app_view::AppView& view, const ui::page::Addresses& page) {
    if (view.addresses_tab == Tab::Addresses) {
        // The loading flag matters just while the list is empty; rows that have already arrived
        // are shown even if more are on the way.
        if (page.addresses.empty_list()) {
            return empty_body(translate(page.loading ? "addresses.empty.loading"
                                                     : "addresses.empty.no_addresses"));
        }
        // The same scroll state goes to the table and to list_block, which passes it to the
        // scrollbar; with two different states the bar would not follow the rows.
        return list_block(
            "addresses-table", view.addresses_scroll,
            table<ui::AddressRow>(
                "addresses-table", page.addresses,
                [&view](std::size_t i, const ui::AddressRow& r) { return address_row(view, i, r); },
                view.addresses_scroll));
    }
    if (page.utxos.empty_list()) return empty_body(translate("addresses.empty.no_coins"));
    return list_block(
        "utxos-table", view.utxos_scroll,
        table<ui::UtxoRow>(
            "utxos-table", page.utxos,
            [&view](std::size_t i, const ui::UtxoRow& r) { return utxo_row(view, i, r); },
            view.utxos_scroll));
}

}  // namespace

Element row(app_view::AppView& view, std::string id, std::size_t index, std::string copy,
            std::string notice) {
    // Both strings are moved into the action because it runs on a later click, when this call's
    // parameters are gone.
    return widgets::table_row(std::move(id), index)
        .action([&view, copy = std::move(copy), notice = std::move(notice)] {
            ui_kit::copy_text(copy);
            view.notice(ui_kit::NoticeKind::Success, notice);
        });
}

Element mono(std::string_view text) {
    // min_width(0) is needed on the row and on the text: without it a long address would claim its
    // full width and push the cells after it aside instead of being cut.
    return ui_kit::row()
        .grow()
        .min_width(0)
        .overflow_hidden()
        .items(Align::Center)
        .child(
            ui_kit::text(std::string(text)).min_width(0).ellipsis().mono().text_color(c(0xFFFFFF)));
}

Element address_row(app_view::AppView& view, std::size_t index, const ui::AddressRow& r) {
    // r.index is the address's own number, shown in the type cell, while index is the row's place
    // in the list and goes into its id. The two can differ, so they must not be swapped.
    const std::string position = std::to_string(r.index);
    const std::string kind = translate(
        r.is_change ? "addresses.kind.change" : "addresses.kind.receive", {{"index", position}});
    // The whole address is handed over for copying, although its cell may show it cut. An address
    // without outputs shows the unused text in place of 0.
    return row(view, ui_kit::element_id("address-row", index), index, r.address,
               translate("common.address_copied"))
        .child(widgets::table_cell(r.account, kAccountWidth, 0x8FB3CC))
        .child(widgets::table_cell(kind, kTypeWidth, 0xE4F1FA))
        .child(mono(r.address))
        .child(widgets::table_cell(
            r.outputs == 0 ? translate("addresses.unused") : std::to_string(r.outputs),
            kOutputsWidth, 0x8FB3CC, true))
        .child(widgets::table_cell(joined(r.holds), kHoldsWidth, 0xFFFFFF, true));
}

std::string short_outpoint(const ui::UtxoRow& r) {
    return widgets::short_id(r.txid) + ":" + std::to_string(r.vout);
}

Element utxo_row(app_view::AppView& view, std::size_t index, const ui::UtxoRow& r) {
    // The copied text is built from the full txid and not from short_outpoint, so the clipboard
    // gets a complete outpoint even though the cell shows a shortened one. The confirmed flag
    // picks both the wording and the colour of the status cell.
    return row(view, ui_kit::element_id("utxo-row", index), index,
               r.txid + ":" + std::to_string(r.vout), translate("addresses.outpoint_copied"))
        .child(widgets::table_cell(r.account, kAccountWidth, 0x8FB3CC))
        .child(widgets::table_cell(r.amount, kAmountWidth, 0xFFFFFF))
        .child(mono(r.address))
        .child(widgets::table_cell(short_outpoint(r), kOutpointWidth, 0x8FB3CC, false, true))
        .child(widgets::table_cell(translate(r.confirmed ? "common.confirmed" : "common.pending"),
                                   kStatusWidth, r.confirmed ? 0x8FB3CC : 0xFFB43D, true));
}

Element render(app_view::AppView& view, const ui::page::Addresses& page) {
    Element column = ui_kit::column()
                         .with_id("addresses-page")
                         .grow()
                         .min_width(0)
                         .full_height()
                         .gap(kRem)
                         .padding(Edges{24, 28, 24, 28})
                         .child(header(view, page));
    // The error does not replace the table: the note goes between header and panel, and whatever
    // rows the page has are still listed.
    if (page.error) {
        column.child(widgets::note(true, translate("addresses.error.account_failed",
                                                   {{"error", *page.error}}))
                         .with_id("addresses-error"));
    }
    return std::move(column).child(widgets::panel()
                                       .with_id("addresses-panel")
                                       .full_width()
                                       .grow()
                                       .min_height(0)
                                       .overflow_hidden()
                                       .child(widgets::table_head(head_of(view.addresses_tab)))
                                       .child(body(view, page)));
}

}  // namespace velmarin::pages::addresses
