/*
 * Turns a market's candle history into the chart panel. chart_panel draws the header and passes
 * the root view's range to chart_body, which picks a body by the state of the history. Loaded
 * candles are cut to a window and measured with price_span; a window whose ends are equal becomes
 * a level line, any other goes through drawn, which widens thin bodies. The plot and its price
 * labels are both made from those drawn candles, while tooltips go back to the true prices. The
 * chosen range is the one piece of state that outlives a render here.
 */
#include "velmarin_desktop/ui/src/pages/markets_chart.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/base/src/assert.h"
#include "platform/ui_kit/src/candlestick.h"
#include "velmarin_desktop/src/model/num.h"
#include "velmarin_desktop/ui/src/app_view.h"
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
constexpr float kPanelHeight = 300;
// Also colours the level line of flat_body, which has no direction of its own.
constexpr std::uint32_t kRising = 0x2CCCBF;
constexpr std::uint32_t kFalling = 0xFF7878;
constexpr std::uint32_t kLabelTone = 0x5E86A3;

// The switch has no default, so a compiler can warn when a new range lacks a case. All breaks out
// to the final return, which also gives the function a result for a value outside the enum.
const char* label_key(ChartRange range) {
    switch (range) {
        case ChartRange::Month:
            return "markets.range.month";
        case ChartRange::Quarter:
            return "markets.range.quarter";
        case ChartRange::Year:
            return "markets.range.year";
        case ChartRange::All:
            break;
    }
    return "markets.range.all";
}

// These are counts of candles, and they may exceed the history; window cuts them down to what
// exists. All needs the real count, which is why it is passed in.
std::size_t window_length(ChartRange range, std::size_t all) {
    switch (range) {
        case ChartRange::Month:
            return 30;
        case ChartRange::Quarter:
            return 90;
        case ChartRange::Year:
            return 365;
        case ChartRange::All:
            break;
    }
    return all;
}

std::string price(double value, std::uint8_t decimals) {
    return velmarin_desktop::model::num::fixed(value, decimals);
}

Element price_label(std::string text) {
    return ui_kit::text(std::move(text)).no_wrap().text_size(11).text_color(c(kLabelTone));
}

Element centred(Element child) {
    return ui_kit::column().grow().min_height(0).centered().child(std::move(child));
}

// The price did not move: a level line at the price, and the period it held over.
Element flat_body(std::span<const ui::Candle> w, double lo, std::uint8_t decimals) {
    return ui_kit::column()
        .with_id("chart-flat")
        .grow()
        .min_height(0)
        .justify(ui_kit::Justify::Center)
        .padding(0, kRem)
        .gap(0.75f * kRem)
        .child(ui_kit::row()
                   .items(Align::Center)
                   .gap(0.5f * kRem)
                   .child(ui_kit::box()
                              .with_id("chart-flat-line")
                              .grow()
                              .height(2)
                              .background(c(kRising)))
                   .child(price_label(price(lo, decimals)).with_id("chart-flat-price")))
        .child(widgets::hint(translate("markets.chart.no_movement", {{"period", flat_period(w)}}))
                   .with_id("chart-flat-text")
                   .self_align(Align::Center));
}

Element plot_body(std::span<const ui::Candle> w, PriceSpan span, std::uint8_t decimals) {
    // Held by shared pointer because the tooltip callback is handed to the chart element and still
    // needs the candles after this function has returned.
    auto candles = std::make_shared<const std::vector<DrawnCandle>>(drawn(w, min_body(span)));
    std::vector<ui_kit::CandleItem> items;
    items.reserve(candles->size());
    for (std::size_t i = 0; i < candles->size(); ++i) {
        const DrawnCandle& d = (*candles)[i];
        // The item carries the widened prices, and its last field, the key, is the candle's index.
        // The tooltip uses that key to find the source candle, so the drawn prices never reach its
        // text.
        items.push_back({d.candle.time, d.open, d.high, d.low, d.close, i});
    }
    Element labels = ui_kit::column()
                         .with_id("chart-prices")
                         .fixed()
                         .items(Align::End)
                         .justify(ui_kit::Justify::Between)
                         .padding(Edges{4, 0, 22, 0});
    // The loop keeps the returned array alive until it ends, so its strings can be moved out one
    // by one. Justify::Between then spreads them from the highest price at the top to the lowest
    // at the bottom.
    for (std::string& text : price_labels(*candles, decimals)) {
        labels.child(price_label(std::move(text)));
    }
    const std::size_t step = label_step(candles->size());
    auto tooltip = [candles, decimals](const ui_kit::CandleItem& item, std::size_t row) {
        // A key outside the list gives an empty text instead of reading past the end.
        return item.key < candles->size() ? tooltip_text((*candles)[item.key].candle, row, decimals)
                                          : std::string();
    };
    return ui_kit::row()
        .grow()
        .min_height(0)
        .gap(0.5f * kRem)
        .padding(Edges{0, 0.75f * kRem, 0, 0.5f * kRem})
        .child(ui_kit::candlestick(std::move(items), ui_kit::Color(c(kRising)),
                                   ui_kit::Color(c(kFalling)), step, std::move(tooltip))
                   .with_id("chart-plot"))
        .child(std::move(labels));
}

}  // namespace

std::string label(ChartRange range) {
    return translate(label_key(range));
}

// last(n) requires n to be no larger than the span, hence the min: Month over 12 candles gives all
// 12, over 100 the last 30. An empty history gives an empty window.
std::span<const ui::Candle> window(std::span<const ui::Candle> candles, ChartRange range) {
    const std::size_t n = std::min(window_length(range, candles.size()), candles.size());
    return candles.last(n);
}

// Starting from NaN rather than 0 keeps a made-up price out of the result: lows of NaN, 9 and 7
// give a lo of 7.
PriceSpan price_span(std::span<const ui::Candle> w) {
    // fmin and fmax return the other argument when one is NaN, so NaN prices drop out.
    PriceSpan s{std::nan(""), std::nan("")};
    for (const ui::Candle& candle : w) {
        s.lo = std::fmin(s.lo, candle.low);
        s.hi = std::fmax(s.hi, candle.high);
    }
    return s;
}

// A span from 100 to 144 gives 44 / 220 * 0.5 = 0.1, so drawn makes each thin body about 0.2 high,
// 0.1 to either side of its close.
double min_body(PriceSpan span) {
    return (span.hi - span.lo) / 220 * 0.5;
}

std::vector<DrawnCandle> drawn(std::span<const ui::Candle> w, double min_body) {
    std::vector<DrawnCandle> out;
    out.reserve(w.size());
    // Points at the source candle, not the drawn one, so that the widening of one body cannot
    // change the direction chosen for the next.
    const ui::Candle* previous = nullptr;
    for (const ui::Candle& candle : w) {
        DrawnCandle d{candle, candle.open, 0, 0, candle.close};
        const double move = std::abs(candle.close - candle.open);
        // Written so that a move that is not a number keeps the true body.
        if (!(move >= 2 * min_body) && !std::isnan(move)) {
            // The direction comes from the previous close, not from this candle's own open. With
            // min_body 0.1, an open of 50.1 and a close of 50.05 after a close of 50, the body
            // rises from 49.95 to 50.15.
            if (previous && candle.close < previous->close) {
                d.open = candle.close + min_body;
                d.close = candle.close - min_body;
            } else {
                d.open = candle.close - min_body;
                d.close = candle.close + min_body;
            }
        }
        // A widened body can reach past the true high or low, so both are stretched to hold it. A
        // high or low that is NaN gives way to the body's ends.
        d.high = std::fmax(candle.high, std::fmax(d.open, d.close));
        d.low = std::fmin(candle.low, std::fmin(d.open, d.close));
        out.push_back(std::move(d));
        previous = &candle;
    }
    return out;
}

// Whole-number division: 30 candles give 5 and 365 give 60. Fewer than 6 would give 0, which the
// max raises to 1.
std::size_t label_step(std::size_t candles) {
    return std::max<std::size_t>(1, candles / 6);
}

std::array<std::string, 5> price_labels(std::span<const DrawnCandle> candles,
                                        std::uint8_t decimals) {
    double lo = std::nan("");
    double hi = std::nan("");
    for (const DrawnCandle& d : candles) {
        lo = std::fmin(lo, d.low);
        hi = std::fmax(hi, d.high);
    }
    std::array<std::string, 5> out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Highs up to 110 and lows down to 100 give 110, 107.5, 105, 102.5 and 100 before rounding
        // to `decimals`. The ends come from drawn prices, so a widened body at the edge can push
        // them slightly past the true ones.
        out[i] = price(hi - static_cast<double>(i) * (hi - lo) * 0.25, decimals);
    }
    return out;
}

std::string tooltip_text(const ui::Candle& candle, std::size_t row, std::uint8_t decimals) {
    switch (row) {
        case 0:
            return price(candle.open, decimals);
        case 1:
            return price(candle.high, decimals);
        case 2:
            return price(candle.low, decimals);
        default:
            return price(candle.close, decimals);
    }
}

std::string flat_period(std::span<const ui::Candle> w) {
    // front and back need at least one candle; chart_body returns early on an empty window, before
    // flat_body can get here. The times are compared as plain text.
    VM_ASSERT(!w.empty(), "a flat window holds a candle");
    const std::string& first = w.front().time;
    const std::string& last = w.back().time;
    return first == last ? first : first + " \u2013 " + last;
}

Element chart_body(ChartRange range, const ui::page::MarketView& market) {
    return std::visit(
        [&](const auto& chart) -> Element {
            using T = std::decay_t<decltype(chart)>;
            if constexpr (std::is_same_v<T, ui::market_chart::Loading>) {
                return centred(ui_kit::spinner(24).with_id("chart-loading"));
            } else if constexpr (std::is_same_v<T, ui::market_chart::Failed>) {
                return centred(widgets::hint(translate("markets.error.history_unavailable",
                                                       {{"error_msg", chart.error}}))
                                   .with_id("chart-failed"));
            } else {
                const std::span<const ui::Candle> w = window(*chart.candles, range);
                // Must come before the flat test, since flat_body ends in flat_period, which
                // asserts that the window is not empty.
                if (w.empty()) {
                    return centred(
                        widgets::hint(translate("markets.empty.no_trades")).with_id("chart-empty"));
                }
                const PriceSpan span = price_span(w);
                // The comparison is exact: a single candle with equal low and high is flat, while
                // the smallest difference leads to the plot.
                if (span.lo == span.hi) return flat_body(w, span.lo, market.price_decimals);
                return plot_body(w, span, market.price_decimals);
            }
        },
        market.chart);
}

Element chart_panel(app_view::AppView& view, const ui::page::MarketView& market) {
    Element head = ui_kit::row()
                       .with_id("chart-head")
                       .fixed()
                       .items(Align::Center)
                       .gap(0.5f * kRem)
                       .padding(0.75f * kRem, 0.75f * kRem)
                       .border(Edges{0, 0, 1, 0}, c(0x14344E))
                       .child(ui_kit::box().grow().min_width(0).child(widgets::kicker(translate(
                           "markets.chart.price_head", {{"ticker", market.quote_ticker}}))));
    for (std::size_t i = 0; i < kChartRanges.size(); ++i) {
        const ChartRange range = kChartRanges[i];
        // The index in the id keeps the segments apart. The click handler copies its range but
        // holds the view by reference, so the view has to outlive the element; the redraw then
        // runs chart_panel again with the new range.
        head.child(widgets::segment({"chart-range", i}, label(range), range == view.chart_range)
                       .action([&view, range] {
                           view.chart_range = range;
                           view.redraw();
                       }));
    }
    return widgets::panel()
        .with_id("chart-panel")
        .full_width()
        .height(kPanelHeight)
        .fixed()
        .overflow_hidden()
        .child(std::move(head))
        .child(chart_body(view.chart_range, market));
}

}  // namespace velmarin::pages::markets
