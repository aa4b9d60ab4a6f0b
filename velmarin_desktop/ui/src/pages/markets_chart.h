// The price chart of the Markets page: the range the user picked, the window of candles it
// shows, the candles as drawn (a body too thin to see gets a least height), the price labels
// beside the plot and the panel around the kit's candlestick chart. Everything but the panel is
// a pure function of the candles, so it is tested without a display.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::markets {

namespace ui = velmarin_desktop::ui;

// The range segments, in their order on screen. Each shows a count of candles from the end of
// the history, never a span of time: the server's time texts are labels only.
enum class ChartRange : std::uint8_t { Month, Quarter, Year, All };
inline constexpr std::array<ChartRange, 4> kChartRanges = {ChartRange::Month, ChartRange::Quarter,
                                                           ChartRange::Year, ChartRange::All};

// The range's segment label in the current language.
std::string label(ChartRange range);

// The last candles of `candles` that `range` shows, oldest first; a view into `candles`.
std::span<const ui::Candle> window(std::span<const ui::Candle> candles, ChartRange range);

// The smallest low and the largest high of a window, prices that are not numbers passed over;
// NaN where the window has none. A span whose ends are NaN is never equal, so it is drawn.
struct PriceSpan {
    double lo = 0;
    double hi = 0;
};
PriceSpan price_span(std::span<const ui::Candle> window);

// Half the least body height that stays visible: 1/220 of the span, halved.
double min_body(PriceSpan span);

// One candle of the window as the chart draws it: the source candle (its time labels the band,
// its true prices fill the tooltip) and the prices drawn.
struct DrawnCandle {
    ui::Candle candle;
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    friend bool operator==(const DrawnCandle&, const DrawnCandle&) = default;
};

// The window's candles as drawn, in order. A body lower than 2 * `min_body` is widened to that
// height around its close, falling when the close is below the previous candle's true close and
// rising otherwise (the first one rises); high and low take in the widened body.
std::vector<DrawnCandle> drawn(std::span<const ui::Candle> window, double min_body);

// How many bands lie between two time labels: a sixth of the candles, at least 1.
std::size_t label_step(std::size_t candles);

// The five price labels beside the plot, top to bottom: the highest drawn high, the three
// quarter points and the lowest drawn low, with `decimals` digits.
std::array<std::string, 5> price_labels(std::span<const DrawnCandle> drawn, std::uint8_t decimals);

// The tooltip text of one row of a candle (0 open, 1 high, 2 low, 3 close; a larger row counts
// as 3): its true price with `decimals` digits.
std::string tooltip_text(const ui::Candle& candle, std::size_t row, std::uint8_t decimals);

// The period named by the no-movement text: the first candle's time, or the first and the last
// joined by an en dash when they differ. The window is not empty.
std::string flat_period(std::span<const ui::Candle> window);

// The body of the chart panel for `range`: a spinner, the failure, the empty history, the flat
// line or the chart with its price labels.
ui_kit::Element chart_body(ChartRange range, const ui::page::MarketView& market);

// The chart panel: the header with the range segments, which set the root view's range and
// render again without telling the model, and the body.
ui_kit::Element chart_panel(app_view::AppView& view, const ui::page::MarketView& market);

}  // namespace velmarin::pages::markets
