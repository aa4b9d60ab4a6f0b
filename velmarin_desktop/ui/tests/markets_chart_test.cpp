// The price chart: which candles each range shows, how thin bodies are widened, the price
// labels, label steps and tooltips in the market's decimals, and the panel's states.
#include "velmarin_desktop/ui/src/pages/markets_chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/tests/page_tree_fixture.h"
#include "velmarin_desktop/ui/tests/tree_support.h"

namespace velmarin::pages::markets {
namespace {

namespace ui = velmarin_desktop::ui;
using test_support::get;
using test_support::texts;
using ui_kit::Element;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

ui::Candle candle(std::string time, double open, double high, double low, double close) {
    return ui::Candle{std::move(time), open, high, low, close, 0};
}

// `n` candles named "t0" … with rising prices.
std::vector<ui::Candle> history(std::size_t n) {
    std::vector<ui::Candle> out;
    for (std::size_t i = 0; i < n; ++i) {
        const double p = 100 + static_cast<double>(i);
        out.push_back(candle("t" + std::to_string(i), p, p + 2, p - 2, p + 1));
    }
    return out;
}

ui::page::MarketView market_with(ui::MarketChart chart, std::uint8_t decimals = 2) {
    ui::page::MarketView m;
    m.base_ticker = "LBTC";
    m.quote_ticker = "USDt";
    m.chart = std::move(chart);
    m.price_decimals = decimals;
    return m;
}

ui::MarketChart loaded(std::vector<ui::Candle> candles) {
    return ui::market_chart::Loaded{
        std::make_shared<const std::vector<ui::Candle>>(std::move(candles))};
}

TEST(ChartWindow, CountsCandlesFromTheEndWhateverTheirTimes) {
    // The time texts are out of order and repeat: a window by time would cut elsewhere.
    std::vector<ui::Candle> long_history = history(400);
    long_history[10].time = "t399";
    long_history.back().time = "t0";
    const std::vector<ui::Candle> short_history = history(20);
    const struct {
        const std::vector<ui::Candle>* candles;
        ChartRange range;
        std::size_t size;
    } cases[] = {
        {&short_history, ChartRange::Month, 20}, {&short_history, ChartRange::Quarter, 20},
        {&short_history, ChartRange::Year, 20},  {&short_history, ChartRange::All, 20},
        {&long_history, ChartRange::Month, 30},  {&long_history, ChartRange::Quarter, 90},
        {&long_history, ChartRange::Year, 365},  {&long_history, ChartRange::All, 400},
    };
    for (const auto& c : cases) {
        const auto w = window(*c.candles, c.range);
        ASSERT_EQ(w.size(), c.size) << static_cast<int>(c.range);
        EXPECT_EQ(w.data() + w.size(), c.candles->data() + c.candles->size())
            << "the newest candles, without a copy";
    }
    EXPECT_TRUE(window({}, ChartRange::All).empty());
}

TEST(ChartSpan, PassesOverPricesThatAreNotNumbers) {
    const std::vector<ui::Candle> w = {candle("a", 5, kNan, 3, 5), candle("b", 5, 9, kNan, 5),
                                       candle("c", 5, 7, 4, 5)};
    const PriceSpan s = price_span(w);
    EXPECT_EQ(s.lo, 3);
    EXPECT_EQ(s.hi, 9);

    // One candle: its own high and low, half of 1/220 of the span as the least half-body.
    const std::vector<ui::Candle> one = {candle("a", 10, 54, 10, 20)};
    EXPECT_DOUBLE_EQ(min_body(price_span(one)), 44.0 / 440);

    // No number at all: the span's ends are not equal, so the window is drawn, not flat.
    const std::vector<ui::Candle> none = {candle("a", kNan, kNan, kNan, kNan)};
    const PriceSpan n = price_span(none);
    EXPECT_FALSE(n.lo == n.hi);
}

TEST(ChartDrawn, ThinBodiesAreWidenedAroundTheCloseInTheDirectionOfTheTrueMove) {
    // A span of 220 gives min_body 0.5: every widened body is 1 high, centred on its close.
    const std::vector<ui::Candle> w = {
        candle("first", 100, 220, 0, 100),    // open = close: rises, as nothing comes before
        candle("equal", 100, 100, 100, 100),  // the same close: rises
        candle("up", 150, 150, 150, 150),
        // Above the previous true close (150) though below its widened top (150.5): rises.
        candle("above true", 150.25, 150.25, 150.25, 150.25),
        candle("down", 120, 120, 120, 120),        // below the previous close: falls
        candle("exact", 100, 101, 100, 101),       // a body of exactly 2 * min_body: kept
        candle("thin", 100, 100.75, 100, 100.75),  // thinner, and below 101: widened, falling
    };
    const PriceSpan span = price_span(w);
    ASSERT_EQ(min_body(span), 0.5);
    const std::vector<DrawnCandle> d = drawn(w, min_body(span));
    ASSERT_EQ(d.size(), w.size());
    const struct {
        double open, high, low, close;
    } want[] = {
        {99.5, 220, 0, 100.5},         {99.5, 100.5, 99.5, 100.5},
        {149.5, 150.5, 149.5, 150.5},  {149.75, 150.75, 149.75, 150.75},
        {120.5, 120.5, 119.5, 119.5},  {100, 101, 100, 101},
        {101.25, 101.25, 100, 100.25},
    };
    for (std::size_t i = 0; i < d.size(); ++i) {
        SCOPED_TRACE(w[i].time);
        EXPECT_EQ(d[i].candle, w[i]) << "the source candle travels with its drawn prices";
        EXPECT_EQ(d[i].open, want[i].open);
        EXPECT_EQ(d[i].high, want[i].high);
        EXPECT_EQ(d[i].low, want[i].low);
        EXPECT_EQ(d[i].close, want[i].close);
    }
}

TEST(ChartDrawn, ValuesThatAreNotNumbersDrawWithoutACrash) {
    const std::vector<ui::Candle> w = {candle("a", kNan, 10, 0, 5), candle("b", 5, kNan, kNan, 5),
                                       candle("c", 5, 6, 4, kNan)};
    const std::vector<DrawnCandle> d = drawn(w, min_body(price_span(w)));
    ASSERT_EQ(d.size(), 3u);
    EXPECT_TRUE(std::isnan(d[0].open)) << "a move that is not a number keeps the true body";
    EXPECT_EQ(d[0].high, 10);
    EXPECT_EQ(d[1].high, 5 + 10.0 / 440) << "a NaN high gives way to the widened body";
    EXPECT_EQ(d[1].low, 5 - 10.0 / 440);
    EXPECT_TRUE(ui_kit::find(chart_body(ChartRange::All, market_with(loaded(w))), "chart-plot"));
    // Without a single number the span cannot be compared: drawn, never shown as flat.
    const Element none =
        chart_body(ChartRange::All, market_with(loaded({candle("a", kNan, kNan, kNan, kNan)})));
    EXPECT_TRUE(ui_kit::find(none, "chart-plot"));
}

TEST(ChartLabels, StepsAndFivePricesFromTheDrawnExtremes) {
    const struct {
        std::size_t candles, step;
    } steps[] = {{0, 1}, {1, 1}, {11, 1}, {12, 2}, {30, 5}, {90, 15}, {365, 60}, {5000, 833}};
    for (const auto& s : steps) EXPECT_EQ(label_step(s.candles), s.step) << s.candles;

    // The drawn high and low, not the candles' own: a widened body reaches past them.
    std::vector<DrawnCandle> d(2);
    d[0].high = 25712.5;
    d[0].low = 25000;
    d[1].high = 25100;
    d[1].low = 24912.5;
    EXPECT_EQ(price_labels(d, 2), (std::array<std::string, 5>{"25712.50", "25512.50", "25312.50",
                                                              "25112.50", "24912.50"}));
    std::vector<DrawnCandle> small(1);
    small[0].high = 0.00012345;
    small[0].low = 0.00012345;
    for (const std::string& text : price_labels(small, 8)) EXPECT_EQ(text, "0.00012345");
}

TEST(ChartTooltip, ShowsTheTrueValuesInTheMarketsDecimals) {
    const ui::Candle c = candle("t", 0.00012345, 0.000125, 0.0001, 0.00012345);
    const char* const want8[] = {"0.00012345", "0.00012500", "0.00010000", "0.00012345",
                                 "0.00012345"};
    for (std::size_t row = 0; row < 5; ++row) {
        EXPECT_EQ(tooltip_text(c, row, 8), want8[row]) << "row " << row << " (4 counts as 3)";
    }
    EXPECT_EQ(tooltip_text(candle("t", 25712.5, 25800, 25700.125, 25712.5), 2, 2), "25700.12")
        << "an exact tie goes to the even digit";
}

TEST(ChartFlat, NamesOneTimeOrTheFirstAndTheLastJoinedByAnEnDash) {
    const std::vector<ui::Candle> one = {candle("2026-07-01", 5, 5, 5, 5)};
    EXPECT_EQ(flat_period(one), "2026-07-01");
    const std::vector<ui::Candle> same = {candle("x", 5, 5, 5, 5), candle("y", 5, 5, 5, 5),
                                          candle("x", 5, 5, 5, 5)};
    EXPECT_EQ(flat_period(same), "x") << "first and last only, equal";
    const std::vector<ui::Candle> two = {candle("2026-07-01", 5, 5, 5, 5),
                                         candle("2026-07-09", 5, 5, 5, 5)};
    EXPECT_EQ(flat_period(two), "2026-07-01 \u2013 2026-07-09");
}

// A painter that records the texts painted and reports the pointer where the test puts it.
struct TextPainter : ui_kit::Painter {
    void fill_rect(float, float, float, float, ui_kit::Color) override {}
    void text(float, float, std::string_view content, const ui_kit::TextStyle&, ui_kit::Anchor,
              ui_kit::Anchor) override {
        painted.emplace_back(content);
    }
    std::optional<ui_kit::Point> pointer() const override { return at; }
    std::optional<ui_kit::Point> at;
    std::vector<std::string> painted;
};

bool has_text(const std::vector<std::string>& painted, std::string_view text) {
    return std::ranges::find(painted, text) != painted.end();
}

using ChartPanel = test_support::PageTree;

TEST_F(ChartPanel, EachStateOfTheHistoryHasItsBody) {
    const struct {
        const char* name;
        ui::MarketChart chart;
        const char* shown;
        const char* text;
    } cases[] = {
        {"loading", ui::market_chart::Loading{}, "chart-loading", nullptr},
        {"failed", ui::market_chart::Failed{"timed out"}, "chart-failed",
         "The price history is not available: timed out"},
        {"empty", loaded({}), "chart-empty", "Nothing was swapped on this market yet."},
        {"one level candle", loaded({candle("2026-07-01", 5, 5, 5, 5)}), "chart-flat",
         "The price did not move in this period (2026-07-01)."},
        {"moving", loaded(history(40)), "chart-plot", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Element panel = chart_panel(view, market_with(c.chart));
        EXPECT_EQ(panel.style.height, ui_kit::px(300));
        EXPECT_NE(texts(get(panel, "chart-head")).find("PRICE, USDT"), std::string::npos);
        for (const char* id :
             {"chart-loading", "chart-failed", "chart-empty", "chart-flat", "chart-plot"}) {
            EXPECT_EQ(ui_kit::find(panel, id) != nullptr, std::string_view(id) == c.shown) << id;
        }
        if (c.text) {
            EXPECT_NE(texts(panel).find(c.text), std::string::npos);
        }
    }
}

TEST_F(ChartPanel, TheFlatLineShowsThePriceAndTheFirstAndLastTimes) {
    const Element body = chart_body(
        ChartRange::All,
        market_with(loaded({candle("a", 0.00012345, 0.00012345, 0.00012345, 0.00012345),
                            candle("b", 0.00012345, 0.00012345, 0.00012345, 0.00012345)}),
                    8));
    EXPECT_EQ(get(body, "chart-flat-price").text, "0.00012345");
    EXPECT_EQ(get(body, "chart-flat-line").style.background, test_support::tone(0x2CCCBF));
    EXPECT_EQ(get(body, "chart-flat-text").text,
              "The price did not move in this period (a \u2013 b).");
}

TEST_F(ChartPanel, TheChartGetsTheWindowLabelsAndTrueValuesInItsTooltip) {
    // 100 candles with open = close; under Month the last 30 show, and their bodies are widened.
    std::vector<ui::Candle> candles;
    for (int i = 0; i < 100; ++i) {
        const double p = 25000 + 10 * i;
        candles.push_back(candle("d" + std::to_string(i), p, p + 50, p - 50, p));
    }
    const Element body = chart_body(ChartRange::Month, market_with(loaded(candles)));
    const Element& plot = get(body, "chart-plot");
    ASSERT_TRUE(plot.paint);
    EXPECT_TRUE(plot.tracks_pointer);

    const std::vector<std::string> labels = [&] {
        std::vector<std::string> out;
        for (const Element& e : get(body, "chart-prices").children) out.push_back(e.text);
        return out;
    }();
    // The window spans 25650 to 26040 (S = 390); widened bodies stay inside the wicks here.
    EXPECT_EQ(labels, (std::vector<std::string>{"26040.00", "25942.50", "25845.00", "25747.50",
                                                "25650.00"}));

    // Every 5th band (30 div 6) is labelled on the time axis, from the window's first.
    TextPainter axis;
    plot.paint(axis, 600, 240, 2);
    for (const char* label : {"d70", "d75", "d95"}) EXPECT_TRUE(has_text(axis.painted, label));
    EXPECT_FALSE(has_text(axis.painted, "d71"));
    EXPECT_FALSE(has_text(axis.painted, "d69")) << "outside the window";

    // Over band 2 (d72, each band 20 wide): the true open and close, 25720.00, not the body.
    TextPainter hover;
    hover.at = ui_kit::Point{2 * 20 + 10, 100};
    plot.paint(hover, 600, 240, 1);
    EXPECT_TRUE(has_text(hover.painted, "d72"));
    EXPECT_EQ(std::ranges::count(hover.painted, std::string("25720.00")), 2);
    EXPECT_TRUE(has_text(hover.painted, "25770.00"));
    EXPECT_TRUE(has_text(hover.painted, "25670.00"));
}

TEST_F(ChartPanel, TheRangeStartsAtThreeMonthsAndASegmentChangesOnlyTheView) {
    EXPECT_EQ(view.chart_range, ChartRange::Quarter);
    const ui::page::MarketView first = market_with(loaded(history(400)));
    Element panel = chart_panel(view, first);
    const Element& head = get(panel, "chart-head");
    EXPECT_NE(texts(head).find("1M\n3M\n1Y\nAll"), std::string::npos);
    get(panel, "chart-range-2").on_click();
    EXPECT_EQ(view.chart_range, ChartRange::Year);
    EXPECT_EQ(redraws, 1);
    EXPECT_TRUE(sent.messages.empty()) << "the model knows nothing of the range";

    // Another market, loading at first, then loaded: the range stays.
    ui::page::MarketView other = market_with(ui::market_chart::Loading{});
    other.quote_ticker = "LBTC";
    panel = chart_panel(view, other);
    EXPECT_EQ(get(panel, "chart-range-2").style.border_color, test_support::tone(0x00C5FF));
    EXPECT_FALSE(get(panel, "chart-range-1").style.border_color == test_support::tone(0x00C5FF));
    other.chart = loaded(history(400));
    panel = chart_panel(view, other);
    // The last 365 of 400 candles, a label every 60 bands from the first of them.
    TextPainter axis;
    get(panel, "chart-plot").paint(axis, 900, 240, 1);
    for (const char* label : {"t35", "t95", "t395"}) EXPECT_TRUE(has_text(axis.painted, label));
    EXPECT_FALSE(has_text(axis.painted, "t34"));
    EXPECT_FALSE(has_text(axis.painted, "t36"));
}

}  // namespace
}  // namespace velmarin::pages::markets
