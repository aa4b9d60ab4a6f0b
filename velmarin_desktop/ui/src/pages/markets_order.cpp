// The order book's sides, the order panel with its quote area, and the order form that keeps the
// panel's amount input in step with the model.
#include "velmarin_desktop/ui/src/pages/markets_order.h"

#include <algorithm>
#include <string>
#include <utility>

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
using ui_kit::Justify;

namespace {

namespace msg = ui::order_msg;

constexpr float kRem = 16;
// The list is told that its rows all have this one height, so order rows, the status row and the
// filler row must each use it.
constexpr float kOrderRowHeight = 46;
// The colours here are 24-bit RGB without alpha. choice relies on that when it shifts an accent
// left by 8 bits to make room for an opacity.
constexpr std::uint32_t kBuy = 0x2CCCBF;
constexpr std::uint32_t kSell = 0xFF7878;
constexpr std::uint32_t kAccent = 0x00C5FF;
constexpr std::uint32_t kMuted = 0x8FB3CC;
constexpr std::uint32_t kValue = 0xFFFFFF;
constexpr std::uint32_t kLine = 0x14344E;

// Wraps an order message in the order and markets envelopes the backend takes. The panel's
// buttons, choices and input all report through here and do not touch the order themselves; what
// they show changes when the model's pages do.
void send(const ui::UiMarketOrder& message) {
    backend::Backend::send(ui::msg::Markets{ui::markets_msg::Order{message}});
}

// Searches the whole stack from the front rather than looking at one end, so the Markets page is
// found wherever it lies in it. The pointer refers into `stack` and holds only as long as that is
// unchanged; null means there is no such page.
const ui::page::Markets* markets_page(const ui::Pages& stack) {
    for (const ui::UiPage& p : stack) {
        if (const auto* m = std::get_if<ui::page::Markets>(&p)) return m;
    }
    return nullptr;
}

Element small(std::string text, float size, std::uint32_t colour) {
    return ui_kit::text(std::move(text)).text_size(size).text_color(c(colour));
}

// The order of the tests is the order of importance: a book error wins over a lost connection,
// which wins over loading, and the empty text appears only for a loaded book. No value means that
// the rows speak for themselves. A status does not hide rows: orders already held stay listed
// below it, for instance while reconnecting.
std::optional<std::string> book_status(const ui::page::MarketView& market, bool connected,
                                       bool no_rows, const std::string& empty_text) {
    if (market.book_error) {
        return translate("markets.error.orders_unavailable", {{"error", *market.book_error}});
    }
    if (!connected) return translate("markets.status.connecting");
    if (!market.book_loaded) return translate("markets.status.loading_orders");
    if (no_rows) return empty_text;
    return std::nullopt;
}

Element status_row(std::string text) {
    return ui_kit::box()
        .full_width()
        .height(kOrderRowHeight)
        .padding(Edges{0.75f * kRem, 1.25f * kRem, 0.75f * kRem, 1.25f * kRem})
        .child(widgets::hint(text).with_id("book-status"));
}

// An order error replaces the quote altogether, and a missing connection hides whatever quote is
// still held. Only after those two does the quote's own state decide. The two pointers given to
// quote_box tell its forms apart: no amounts while waiting, amounts alone for a usable quote, and
// amounts with the available balance when that is too low.
Element quote_area(const ui::page::Markets& page, const ui::page::MarketView& market) {
    const ui::MarketOrder& order = market.order;
    if (order.error) {
        return small(*order.error, 12, kSell).with_id("order-error").full_width();
    }
    if (!page.connected) {
        return widgets::hint(translate("markets.status.connecting")).with_id("order-status");
    }
    return std::visit(
        [&]<class Q>(const Q& quote) -> Element {
            if constexpr (std::is_same_v<Q, ui::order_quote::Waiting>) {
                return quote_box(market, nullptr, nullptr);
            } else if constexpr (std::is_same_v<Q, ui::order_quote::Quote>) {
                return quote_box(market, &quote.amounts, nullptr);
            } else if constexpr (std::is_same_v<Q, ui::order_quote::LowBalance>) {
                return quote_box(market, &quote.amounts, &quote.available);
            } else if constexpr (std::is_same_v<Q, ui::order_quote::Error>) {
                return small(quote.text, 12, kSell).with_id("order-error").full_width();
            } else {
                // The remaining state still yields an element with an id, just without content,
                // because each branch has to return one.
                return ui_kit::box().with_id("order-no-quote");
            }
        },
        order.quote);
}

}  // namespace

OrderForm OrderForm::create(app_view::AppView& view) {
    OrderForm form;
    form.amount_input = ui_kit::TextInput::create({.placeholder = "0"});
    // The input raises its change event for the user's edits only: what the form writes into it
    // is never sent back.
    form.amount_input->subscribe([](const std::string& text) { send(msg::SetAmount{text}); });
    // The handler looks the form up through the view at the time of the key press. It cannot hold
    // `form` by reference, since that is a local which is returned and then stored in the view.
    // Enter sends nothing until sync_order_form has seen a usable quote.
    form.amount_input->subscribe_enter([&view](ui_kit::TextInput::Enter) {
        if (view.order_form && view.order_form->can_review) send(msg::Review{});
    });
    return form;
}

// Brings the form in line with the current pages and has to run before order_panel, which draws an
// empty box while there is no form. The form lives as long as a Markets page is in the stack; a
// page without a selected market keeps the input but cannot be reviewed.
void sync_order_form(app_view::AppView& view) {
    const ui::page::Markets* page = markets_page(view.pages);
    if (!page) {
        // Dropping the form also drops the typed text and the applied key, so the next Markets
        // page starts with a new input that is filled from the model.
        view.order_form.reset();
        return;
    }
    if (!view.order_form) view.order_form = OrderForm::create(view);
    OrderForm& form = *view.order_form;
    if (!page->market) {
        form.can_review = false;
        return;
    }
    const ui::MarketOrder& order = page->market->order;
    // Set before the early return below, because a quote can come or go while the form number and
    // the market stay the same.
    form.can_review = std::holds_alternative<ui::order_quote::Quote>(order.quote);
    std::pair<std::uint32_t, ui::MarketId> key{order.form, page->market->id};
    // The model's amount is written once per form number and market, so that a late update does
    // not overwrite typing. With key {4, A} applied, an update that still says "1" leaves a typed
    // "12" alone; {5, A} or {4, B} puts the model's amount in.
    if (form.applied == key) return;
    form.applied = std::move(key);
    // The key is stored above even when the text already matches, so the next call with the same
    // key stops early.
    if (form.amount_input->text() != order.amount) form.amount_input->set_text(order.amount);
}

Element book_side(std::string id, std::string empty_text, std::string title,
                  const std::vector<ui::OrderRow>& rows, std::uint32_t colour,
                  const ui::page::MarketView& market, std::shared_ptr<ui_kit::ScrollState> scroll,
                  bool connected) {
    // Worked out once per render; the row builder below takes the text with it.
    std::optional<std::string> status = book_status(market, connected, rows.empty(), empty_text);
    // The list's rows are built later, as they come into view, so they keep the rows they show.
    auto shared = std::make_shared<const std::vector<ui::OrderRow>>(rows);
    // A status takes index 0 of the list and moves the orders down by one: with a status and 3
    // orders the count is 4, and index 2 shows order 1. It must be computed before the lambda,
    // which moves `status` away.
    const std::size_t first_order = status ? 1 : 0;
    auto row = [shared, colour, first_order,
                status = std::move(status)](std::size_t index) -> Element {
        // first_order is 1 only when there is a status, so the optional is never read while empty.
        if (index < first_order) return status_row(*status);
        const std::size_t at = index - first_order;
        // An index past the orders gives a blank row of the usual height instead of reading out of
        // bounds.
        if (at >= shared->size()) return ui_kit::box().height(kOrderRowHeight);
        return order_row(at, (*shared)[at], colour);
    };
    const std::size_t count = first_order + shared->size();
    std::string bar = id + "-bar";
    Element heading = ui_kit::row()
                          .full_width()
                          .fixed()
                          .items(Align::Center)
                          .gap(0.75f * kRem)
                          .padding(Edges{0.75f * kRem, 1.25f * kRem, 0.75f * kRem, 1.25f * kRem})
                          .border(Edges{0, 0, 1, 0}, c(kLine))
                          .child(ui_kit::box().grow().min_width(0).child(
                              widgets::kicker(title + ", " + market.quote_ticker)))
                          .child(widgets::kicker(translate("markets.book.amount_total",
                                                           {{"base", market.base_ticker},
                                                            {"quote", market.quote_ticker}}))
                                     .no_wrap());
    // The list receives a copy of the scroll pointer and the scrollbar the last one, so both work
    // on the same scroll state. The chained calls run in order, which means the pointer is moved
    // away only after the list has its copy. The bar is laid over the list with absolute placement
    // and takes no width from the rows.
    return widgets::panel()
        .with_id(id + "-panel")
        .grow()
        .min_height(0)
        .min_width(0)
        .overflow_hidden()
        .child(std::move(heading))
        .child(ui_kit::box()
                   .full_width()
                   .grow()
                   .min_height(0)
                   .child(ui_kit::list(id, count, kOrderRowHeight, std::move(row), scroll)
                              .full_width()
                              .full_height())
                   .child(ui_kit::box().absolute().child(
                       ui_kit::scrollbar(std::move(bar), std::move(scroll)))));
}

Element order_row(std::size_t index, const ui::OrderRow& row, std::uint32_t colour) {
    Element e = ui_kit::row()
                    .full_width()
                    .height(kOrderRowHeight)
                    .items(Align::Center)
                    .gap(0.75f * kRem)
                    .padding(1.25f * kRem, 0);
    // The first order needs no line above it, as the heading already draws one along its lower
    // edge. `index` counts orders, not list rows, so this also holds for the first order below a
    // status row.
    if (index != 0) e.border(Edges{1, 0, 0, 0}, c(kLine));
    return std::move(e)
        .child(small(row.price, 14, colour).grow().min_width(0).no_wrap())
        .child(ui_kit::column()
                   .items(Align::End)
                   .child(small(row.amount, 13, kValue).no_wrap())
                   .child(small(row.total, 11, kMuted).no_wrap()));
}

Element price_figure(std::string_view label, const std::optional<std::string>& price,
                     std::string_view ticker) {
    // Without a price a dash stands alone, with no ticker after it.
    std::string line = price ? *price + " " + std::string(ticker) : std::string("\u2014");
    return ui_kit::column()
        .items(Align::End)
        .gap(0.25f * kRem)
        .child(widgets::kicker(label))
        .child(small(std::move(line), 14, kValue).no_wrap());
}

// One half of a two-way switch. Both halves ask for 50 % and may grow and shrink, so they share
// the row evenly despite the gap and labels of different length.
Element choice(std::string id, std::string_view label, bool selected, std::uint32_t accent,
               ui::UiMarketOrder message) {
    Element e = ui_kit::row()
                    .with_id(std::move(id))
                    .width(ui_kit::pct(50))
                    .grow()
                    .min_width(0)
                    .height(30)
                    .centered()
                    .radius(8)
                    .text_size(13)
                    .child(ui_kit::text(std::string(label)).no_wrap());
    // The selected half returns here without an action, so clicking it sends nothing. For the tint
    // the accent moves up 8 bits and 0x17 becomes the alpha: 0x2CCCBF turns into 0x2CCCBF17, and
    // 23 / 255 is about 9 %.
    if (selected) {
        // The accent at 9 % opacity.
        const ui_kit::Color tint = ui_kit::rgba((accent << 8) | 0x17);
        return std::move(e).background(tint).border(1, c(accent)).text_color(c(accent));
    }
    ui_kit::HoverStyle hover;
    hover.background = c(0x103652);
    hover.text_color = c(0xE4F1FA);
    return std::move(e)
        .border(1, c(0x1C4A6B))
        .text_color(c(kMuted))
        .cursor(ui_kit::Cursor::Pointer)
        .hover(std::move(hover))
        .action([message = std::move(message)] { send(message); });
}

Element order_panel(app_view::AppView& view, const ui::page::Markets& page) {
    // The input below is read from the view's form without a further check, so both the market and
    // the form must exist. The empty box keeps the panel's id.
    if (!page.market || !view.order_form) return ui_kit::box().with_id("order-panel");
    const ui::page::MarketView& market = *page.market;
    const ui::MarketOrder& order = market.order;
    // Gates the amount input, the Max button and Continue. The side and asset choices do not look
    // at it and stay clickable during an error or while offline.
    const bool enabled = !order.error && page.connected;
    const bool sell = order.side == ui::TradeSide::Sell;
    const bool in_quote = order.amount_asset == ui::MarketAsset::Quote;
    // The asset the amount is counted in. It labels both the input and the balance, so switching
    // the asset changes the two together.
    const std::string& ticker = in_quote ? market.quote_ticker : market.base_ticker;

    Element suffix = ui_kit::row()
                         .items(Align::Center)
                         .gap(0.5f * kRem)
                         .fixed()
                         .child(small(ticker, 13, kMuted).no_wrap());
    // Max is offered for selling only; when buying, the suffix holds just the ticker.
    if (sell) {
        suffix.child(ui_kit::button("order-max", translate("common.max"))
                         .with_variant(ui_kit::ButtonVariant::Outlined)
                         .sized(ui_kit::ButtonSize::Small)
                         .disabled(!enabled)
                         .action([] { send(msg::Max{}); }));
    }
    // Makes a new row on each call, since the side choices and the asset choices each need their
    // own.
    const auto pair = [] { return ui_kit::row().full_width().gap(0.5f * kRem); };
    // The elements are rebuilt on every render, but the amount input belongs to the view's form
    // and is only shown here, so typed text survives. Continue asks for a Quote on top of
    // `enabled`: waiting, a low balance or a quote error keeps it disabled. That is the same quote
    // test that sync_order_form stores in can_review for the Enter key.
    Element body =
        ui_kit::column()
            .gap(0.75f * kRem)
            .padding(1.25f * kRem)
            .child(pair()
                       .child(choice("order-buy", translate("markets.order.buy"), !sell, kBuy,
                                     msg::SetSide{ui::TradeSide::Buy}))
                       .child(choice("order-sell", translate("markets.order.sell"), sell, kSell,
                                     msg::SetSide{ui::TradeSide::Sell})))
            .child(pair()
                       .child(choice("order-base", market.base_ticker, !in_quote, kAccent,
                                     msg::SetAmountAsset{ui::MarketAsset::Base}))
                       .child(choice("order-quote", market.quote_ticker, in_quote, kAccent,
                                     msg::SetAmountAsset{ui::MarketAsset::Quote})))
            .child(ui_kit::row()
                       .items(Align::Center)
                       .gap(0.5f * kRem)
                       .child(ui_kit::text_input(view.order_form->amount_input)
                                  .with_id("order-amount")
                                  .mono()
                                  .disabled(!enabled)
                                  .grow()
                                  .min_width(0))
                       .child(std::move(suffix)))
            .child(ui_kit::row()
                       .with_id("order-balance")
                       .justify(Justify::Between)
                       .gap(0.75f * kRem)
                       .text_size(12)
                       .text_color(c(kMuted))
                       .child(ui_kit::text(translate("markets.order.balance")).no_wrap())
                       .child(ui_kit::text(order.balance + " " + ticker)
                                  .with_id("order-balance-value")
                                  .no_wrap()))
            .child(quote_area(page, market))
            .child(ui_kit::button("order-continue", translate("common.continue"))
                       .with_variant(ui_kit::ButtonVariant::Primary)
                       .disabled(!enabled ||
                                 !std::holds_alternative<ui::order_quote::Quote>(order.quote))
                       .action([] { send(msg::Review{}); }));
    return widgets::panel()
        .with_id("order-panel")
        .child(widgets::table_head({{translate("markets.order.title"), std::nullopt, false}}))
        .child(std::move(body));
}

// Both pointers are optional and are read only during the call. `available` marks a balance that
// is too low, and its presence alone turns the values to the sell colour; it gets a row only when
// `amounts` is given too.
Element quote_box(const ui::page::MarketView& market, const ui::OrderAmounts* amounts,
                  const std::string* available) {
    const std::uint32_t tone = available ? kSell : kValue;
    Element box = ui_kit::column()
                      .with_id("order-quote-box")
                      .full_width()
                      .gap(0.375f * kRem)
                      .padding(0.75f * kRem)
                      .radius(10)
                      .background(c(0x103652));
    // Waiting shows the same three rows as a plain quote, with an ellipsis for each value, so the
    // box keeps its number of rows when the amounts arrive.
    if (!amounts) {
        for (const char* key : {"common.deliver", "common.receive", "common.price"}) {
            box.child(quote_row(translate(key), "\u2026", tone));
        }
        return box;
    }
    // The two tickers are always opposite: when the quote asset is delivered the base is received,
    // and the other way round.
    const std::string& deliver_ticker =
        amounts->deliver_quote ? market.quote_ticker : market.base_ticker;
    const std::string& receive_ticker =
        amounts->deliver_quote ? market.base_ticker : market.quote_ticker;
    // The price is given in the quote asset whichever way the trade goes, unlike the two rows
    // above it.
    box.child(quote_row(translate("common.deliver"), amounts->deliver + " " + deliver_ticker, tone))
        .child(
            quote_row(translate("common.receive"), amounts->receive + " " + receive_ticker, tone))
        .child(
            quote_row(translate("common.price"), amounts->price + " " + market.quote_ticker, tone));
    // The balance is set against what would be delivered, so it carries the deliver ticker, not
    // the one the amount was typed in.
    if (available) {
        box.child(quote_row(translate("markets.order.available"), *available + " " + deliver_ticker,
                            kSell));
    }
    return box;
}

// `colour` applies to the value alone; the label stays muted. The label keeps its full width on
// one line, and the value takes the rest of the row, aligned to its end and free to shrink when
// long.
Element quote_row(std::string_view label, std::string value, std::uint32_t colour) {
    return ui_kit::row()
        .full_width()
        .items(Align::Center)
        .gap(0.75f * kRem)
        .child(small(std::string(label), 12, kMuted).no_wrap())
        .child(small(std::move(value), 13, colour)
                   .grow()
                   .min_width(0)
                   .text_align(ui_kit::TextAlign::End));
}

}  // namespace velmarin::pages::markets
