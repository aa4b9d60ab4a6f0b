// The trading blocks of the Markets page, which the page places beside its chart: the two sides
// of the selected market's order book, the order panel with which the user buys or sells at a
// live quote, the figures of the market's prices, and the review popup of a quoted order. The
// panel's model is the instant-swap model in order mode: the panel computes nothing, it shows the
// model's order form and sends every action to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/msg.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::markets {

namespace ui = velmarin_desktop::ui;

// The order panel's amount input, kept on the root view while a Markets page is on the stack.
// The model's amount is written into it once per (form stamp, market), so typing is never
// overwritten by a view that lags behind it.
struct OrderForm {
    std::shared_ptr<ui_kit::TextInput> amount_input;
    // The stamp and market whose amount was last written into the input.
    std::optional<std::pair<std::uint32_t, ui::MarketId>> applied;
    // The last synchronised view held a live quote: Enter then asks for the review.
    bool can_review = false;

    // An empty input (placeholder "0") that sends its whole text on every edit by the user and
    // asks for the review on Enter while `can_review` holds.
    static OrderForm create(app_view::AppView& view);
};

// Creates, keeps in step or drops the root view's order form after the stack; called on every
// render before any page is drawn.
void sync_order_form(app_view::AppView& view);

// One side of the book: a heading, then in one scrolling list the status line, if any, above
// every row (stale rows stay listed under "connecting"), with its scrollbar "<id>-bar". `title`
// and `empty_text` are shown as given; `colour` is the side's, 0xRRGGBB.
ui_kit::Element book_side(std::string id, std::string empty_text, std::string title,
                          const std::vector<ui::OrderRow>& rows, std::uint32_t colour,
                          const ui::page::MarketView& market,
                          std::shared_ptr<ui_kit::ScrollState> scroll, bool connected);
// One order of a side, with a separator above every row but the first.
ui_kit::Element order_row(std::size_t index, const ui::OrderRow& row, std::uint32_t colour);
// A price with its label above it, flush right; an em dash alone without a price.
ui_kit::Element price_figure(std::string_view label, const std::optional<std::string>& price,
                             std::string_view ticker);
// One half of a two-way choice. Only an unselected choice is clickable: it sends `message`.
ui_kit::Element choice(std::string id, std::string_view label, bool selected, std::uint32_t accent,
                       ui::UiMarketOrder message);
// The order panel of the selected market; an empty box while no market is selected.
ui_kit::Element order_panel(app_view::AppView& view, const ui::page::Markets& page);
// The quote area's box: "…" for every value while no amounts are given; red values and the
// Available row when `available` is given (the wallet holds too little).
ui_kit::Element quote_box(const ui::page::MarketView& market, const ui::OrderAmounts* amounts,
                          const std::string* available);
ui_kit::Element quote_row(std::string_view label, std::string value, std::uint32_t colour);

// The review popup of a market order. It checks nothing: an expired quote (`valid_for` 0) still
// offers Accept, which the model answers; both buttons wait while the acceptance runs.
ui_kit::Element render_review(const ui::page::MarketOrderReview& review);

}  // namespace velmarin::pages::markets
