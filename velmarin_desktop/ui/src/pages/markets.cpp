/*
 * Builds the markets page: the list of markets on the left, with the order panel under it when
 * there is a form to show, and on the right the chosen market or a line telling why there is none.
 * All of it is rebuilt from the page on each render, while the view lends what must last longer:
 * scroll positions, the order form and the images. Clicking a market or an asset changes nothing
 * here; it leaves as a message, and the new selection shows once a page carrying that market is
 * rendered.
 */
#include "velmarin_desktop/ui/src/pages/markets.h"

#include <optional>
#include <utility>
#include <variant>

#include "platform/base/src/assert.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::markets {

using design::c;
using ui_kit::Align;
using ui_kit::Edges;
using ui_kit::Element;

namespace {

constexpr float kRem = 16;
constexpr float kListWidth = 280;
constexpr float kRowHeight = 48;

void send(ui::UiMarkets m) {
    backend::Backend::send(ui::msg::Markets{std::move(m)});
}

// Gives a translation key, not a text, for the caller to translate. Token leaves the switch and
// shares the last return with any value outside the enumerators.
const char* group_key(ui::MarketKind kind) {
    switch (kind) {
        case ui::MarketKind::Stablecoin:
            return "markets.group.stablecoins";
        case ui::MarketKind::Amp:
            return "markets.group.amp";
        case ui::MarketKind::Token:
            break;
    }
    return "markets.group.tokens";
}

// Returns the finished text instead of a key, since one of the names is not translated.
std::string kind_text(ui::MarketKind kind) {
    switch (kind) {
        case ui::MarketKind::Stablecoin:
            return translate("markets.kind.stablecoin");
        // The asset class's own name, the same in every language.
        case ui::MarketKind::Amp:
            return "AMP";
        case ui::MarketKind::Token:
            break;
    }
    return translate("markets.kind.token");
}

// The scroll position is held by the view, because the list element is new on every render and
// would otherwise start at the top again. left_column gives the same handle to the scrollbar.
Element list_content(app_view::AppView& view, const ui::page::Markets& page) {
    Element list = ui_kit::column()
                       .with_id("markets-list")
                       .full_width()
                       .full_height()
                       .scroll_y(view.markets_scroll);
    // An empty list has two meanings, told apart by `markets_loaded`: the markets arrived and
    // there are none, or they have not arrived yet.
    if (page.rows.empty()) {
        return std::move(list).child(ui_kit::box().padding(kRem).child(
            widgets::hint(translate(page.markets_loaded ? "markets.empty.no_markets_listed"
                                                        : "markets.status.loading_markets"))
                .with_id("markets-list-status")));
    }
    for (std::size_t i = 0; i < page.rows.size(); ++i) {
        const ui::MarketRow& row = page.rows[i];
        // A heading is put in wherever the kind differs from the row before, so the rows are
        // expected to arrive grouped: Stablecoin, Stablecoin, Amp gives headings before rows 0 and
        // 2. Ungrouped rows would repeat a heading, though its id stays unique because it uses the
        // row's index. Testing `i == 0` first keeps `i - 1` from wrapping.
        if (i == 0 || page.rows[i - 1].kind != row.kind) {
            list.child(ui_kit::box()
                           .with_id(ui_kit::element_id("markets-group", i))
                           .padding(Edges{0.75f * kRem, kRem, 0.25f * kRem, kRem})
                           .child(widgets::kicker(translate(group_key(row.kind)))));
        }
        // Matched by market id and not by position, so the mark stays on the right row when the
        // list changes. Without an open market no row is selected.
        const bool selected = page.market && page.market->id == row.id;
        list.child(market_row(view, i, row, selected));
    }
    return list;
}

Element left_column(app_view::AppView& view, const ui::page::Markets& page) {
    // The panel takes the height left in the column and may shrink below its content, so a long
    // list scrolls inside it and does not push the order panel out. The scrollbar lies over the
    // list as its sibling; as a child it would scroll away with the rows.
    Element panel =
        widgets::panel()
            .with_id("markets-list-panel")
            .grow()
            .min_height(0)
            .overflow_hidden()
            .child(widgets::table_head({{translate("markets.column.market"), std::nullopt}}))
            .child(ui_kit::box()
                       .full_width()
                       .grow()
                       .min_height(0)
                       .child(list_content(view, page))
                       .child(ui_kit::box().absolute().child(
                           ui_kit::scrollbar("markets-scrollbar", view.markets_scroll))));
    Element column = ui_kit::column()
                         .with_id("markets-left")
                         .width(kListWidth)
                         .fixed()
                         .full_height()
                         .gap(kRem)
                         .child(std::move(panel));
    // Both are tested because they come from different places, the market from the page and the
    // form from the view, and one can be there without the other.
    if (page.market && view.order_form) column.child(order_panel(view, page));
    return column;
}

// The growing empty box takes the free width and so pushes the two prices to the right edge. Both
// prices are given the quote ticker, the unit they are expressed in.
Element header(app_view::AppView& view, const ui::page::MarketView& m) {
    return ui_kit::row()
        .with_id("market-header")
        .fixed()
        .items(Align::Center)
        .gap(0.75f * kRem)
        .child(pair_icons(view, m.base_icon, m.quote_icon, 32))
        .child(ui_kit::row()
                   .items(Align::Center)
                   .gap(0.25f * kRem)
                   .text_size(21)
                   .child(asset_link("market-base", m.base_ticker, m.id.base))
                   .child(ui_kit::text("/").text_color(c(0x5E86A3)))
                   .child(asset_link("market-quote", m.quote_ticker, m.id.quote)))
        .child(widgets::pill(kind_text(m.kind)).with_id("market-kind"))
        .child(ui_kit::box().grow())
        .child(price_figure(translate("markets.label.last_price"), m.last_price, m.quote_ticker)
                   .with_id("market-last-price"))
        .child(price_figure(translate("markets.label.indicative_price"), m.indicative_price,
                            m.quote_ticker)
                   .with_id("market-indicative-price"));
}

Element detail(app_view::AppView& view, const ui::page::Markets& page) {
    if (!page.market) {
        // The connection is tested first: with `connected` false the text is about connecting even
        // if markets were loaded earlier. Once connected, a loaded list means that no market is
        // open, and otherwise the list is still on its way.
        const char* key = !page.connected       ? "markets.status.connecting"
                          : page.markets_loaded ? "markets.empty.no_market"
                                                : "markets.status.loading_markets";
        return widgets::panel()
            .with_id("market-none")
            .grow()
            .min_width(0)
            .full_height()
            .centered()
            .child(widgets::hint(translate(key)).with_id("market-status"));
    }
    const ui::page::MarketView& m = *page.market;
    // Bids and asks each get their own scroll handle from the view, 0 and 1, so the two sides
    // scroll independently and keep their places between renders.
    return ui_kit::column()
        .with_id("market-detail")
        .grow()
        .min_width(0)
        .full_height()
        .gap(kRem)
        .child(header(view, m))
        .child(chart_panel(view, m))
        .child(ui_kit::row()
                   .with_id("market-book")
                   .grow()
                   .min_height(0)
                   .gap(kRem)
                   .child(book_side("market-bids", translate("markets.empty.no_bids"),
                                    translate("markets.book.bid"), m.bids, 0x2CCCBF, m,
                                    view.scrolls[0], page.connected))
                   .child(book_side("market-asks", translate("markets.empty.no_asks"),
                                    translate("markets.book.ask"), m.asks, 0xFF7878, m,
                                    view.scrolls[1], page.connected)));
}

}  // namespace

Element render(app_view::AppView& view, const ui::UiPage& p) {
    const auto* page = std::get_if<ui::page::Markets>(&p);
    // `get_if` gives null for another kind of page, so the assertion has to precede the
    // dereferences below. The main page's frame checks the kind before it calls.
    VM_ASSERT(page != nullptr, "the markets page is built from its page only");
    return ui_kit::column()
        .with_id("markets-page")
        .grow()
        .min_width(0)
        .full_height()
        .gap(1.25f * kRem)
        .padding(Edges{24, 28, 24, 28})
        .child(ui_kit::column()
                   .fixed()
                   .gap(0.25f * kRem)
                   .child(widgets::kicker("Velmarin"))
                   .child(ui_kit::text(translate("common.markets"))
                              .text_size(28)
                              .weight(300)
                              .text_color(c(0xFFFFFF))))
        .child(ui_kit::row()
                   .with_id("markets-body")
                   .grow()
                   .min_height(0)
                   .gap(1.25f * kRem)
                   .child(left_column(view, *page))
                   .child(detail(view, *page)));
}

Element market_row(app_view::AppView& view, std::size_t index, const ui::MarketRow& row,
                   bool selected) {
    // The part common to both states; what follows adds either the selected look or the hover and
    // the click.
    Element e = ui_kit::row()
                    .with_id(ui_kit::element_id("market-row", index))
                    .full_width()
                    .height(kRowHeight)
                    .fixed()
                    .items(Align::Center)
                    .gap(0.75f * kRem)
                    .padding(0, kRem)
                    .text_size(14)
                    .child(pair_icons(view, row.base_icon, row.quote_icon, 22))
                    .child(ui_kit::text(row.base_ticker + " / " + row.quote_ticker).ellipsis());
    // The selected row returns without hover, pointer or action, so clicking the market already
    // open sends nothing.
    if (selected) {
        return std::move(e)
            .background(ui_kit::rgba(0x00C5FF17))
            .border(Edges{0, 0, 0, 2}, c(0x00C5FF))
            .text_color(c(0xFFFFFF));
    }
    ui_kit::HoverStyle hover;
    hover.background = c(0x103652);
    // The transparent border is as wide as the selected row's coloured one, so the icons and text
    // do not shift when the selection moves. The id is copied into the handler, because the row
    // belongs to the page and may be gone by the time of the click.
    return std::move(e)
        .border(Edges{0, 0, 0, 2}, ui_kit::kTransparent)
        .text_color(c(0xE4F1FA))
        .hover(hover)
        .cursor(ui_kit::Cursor::Pointer)
        .action([id = row.id] { send(ui::markets_msg::Select{id}); });
}

// The ticker and the asset are both copied, into the text and into the handler, since the element
// outlives the references passed in.
Element asset_link(std::string id, std::string_view ticker, const ui::AssetId& asset) {
    ui_kit::HoverStyle hover;
    hover.text_color = c(0x00C5FF);
    return ui_kit::box()
        .with_id(std::move(id))
        .text_color(c(0xFFFFFF))
        .cursor(ui_kit::Cursor::Pointer)
        .hover(hover)
        .action([asset] { send(ui::markets_msg::OpenAsset{asset}); })
        .child(ui_kit::text(std::string(ticker)).no_wrap());
}

// At size 32 the box is 32 * 5 / 3, about 53.3 wide, and the second icon starts at about 21.3, so
// it covers the last 10.7 of the first. The sizes are floats, so the divisions keep their
// fractions.
Element pair_icons(const app_view::AppView& view, ui::ImageId base, ui::ImageId quote, float size) {
    // An id that the view has no image for gives a null picture, passed on to the icon widget, so
    // the pair keeps its width and the text beside it its place.
    const auto image = [&view](ui::ImageId id) -> std::shared_ptr<const ui_kit::Image> {
        const auto it = view.images.find(id);
        return it == view.images.end() ? nullptr : it->second;
    };
    // The second icon is pulled left by a third of the size; the kit has no negative margin,
    // so the pair is a box of the overlapped width with the icons placed in it.
    return ui_kit::row()
        .fixed()
        .width(size * 5 / 3)
        .height(size)
        .child(widgets::asset_icon(image(base), size))
        .child(ui_kit::box()
                   .absolute()
                   .padding(Edges{0, 0, 0, size * 2 / 3})
                   .child(widgets::asset_icon(image(quote), size)));
}

}  // namespace velmarin::pages::markets
