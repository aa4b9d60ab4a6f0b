// The Markets page, its price chart and the country restriction notice in a window: the chart's
// states as widgets, the range kept across markets, typing in the notice's search, and the
// screenshots of the preview screens and of a year of candles.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <memory>
#include <string>
#include <vector>

#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/ui/src/pages/markets.h"
#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/tests/screen.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
using test_support::Screen;

// Every call hands back a stack of its own, so a test can change the page without touching another
// test. The dereference relies on the preview knowing the name "markets".
ui::Pages markets_stack() {
    return *preview::pages("markets");
}

// The reference points into the caller's stack, so an edit made through it is in the page at the
// next `show`, and it must not outlive that stack. A stack without the page throws, which ends the
// test there instead of going on with a null pointer.
page::Markets& markets_of(ui::Pages& stack) {
    for (ui::UiPage& p : stack) {
        if (auto* m = std::get_if<page::Markets>(&p)) return *m;
    }
    throw std::runtime_error("no markets page");
}

// `n` daily candles of a price that wanders, so the chart has bodies of both colours.
std::shared_ptr<const std::vector<ui::Candle>> wandering(std::size_t n) {
    std::vector<ui::Candle> out;
    double price = 64000;
    for (std::size_t i = 0; i < n; ++i) {
        const double open = price;
        // The step runs from -8 to 8 times 150, and the cast to int comes before the subtraction
        // because an unsigned value would wrap below zero. The first closes are 64450, 65350 and
        // 64150. 17 steps in a row take each value once and add up to nothing, so the price is
        // back at 64000 after 17 candles and stays bounded however large `n` is.
        price += static_cast<double>(static_cast<int>((i * 37 + 11) % 17) - 8) * 150;
        const double close = price;
        // The high and low lie 200 outside the body, so a candle has a height even when its step
        // is 0.
        out.push_back(ui::Candle{"d" + std::to_string(i), open, std::max(open, close) + 200,
                                 std::min(open, close) - 200, close, 1});
    }
    return std::make_shared<const std::vector<ui::Candle>>(std::move(out));
}

TEST(MarketsOffscreen, EachStateOfTheHistoryShowsItsWidget) {
    Screen screen;
    // `Loaded` leads to three different widgets: no candles is empty, one candle with all four
    // prices at 5 is flat, and 50 wandering ones are a plot.
    const struct {
        ui::MarketChart chart;
        const char* shown;
    } cases[] = {
        {ui::market_chart::Loading{}, "chart-loading"},
        {ui::market_chart::Failed{"timed out"}, "chart-failed"},
        {ui::market_chart::Loaded{std::make_shared<const std::vector<ui::Candle>>()},
         "chart-empty"},
        {ui::market_chart::Loaded{std::make_shared<const std::vector<ui::Candle>>(
             std::vector<ui::Candle>{{"2026-07-01", 5, 5, 5, 5, 0}})},
         "chart-flat"},
        {ui::market_chart::Loaded{wandering(50)}, "chart-plot"},
    };
    for (const auto& c : cases) {
        ui::Pages stack = markets_stack();
        markets_of(stack).market->chart = c.chart;
        screen.show(stack);
        for (const char* id :
             {"chart-loading", "chart-failed", "chart-empty", "chart-flat", "chart-plot"}) {
            QWidget* w = screen.find(id);
            // A widget that was not built and one that is hidden both count as not shown, so
            // exactly one of the five may be visible in each state.
            EXPECT_EQ(w != nullptr && w->isVisible(), std::string_view(id) == c.shown)
                << c.shown << ": " << id;
        }
        QWidget* panel = screen.find("chart-panel");
        ASSERT_NE(panel, nullptr);
        // The height is the same in all the states, so the page does not jump when a history
        // arrives.
        EXPECT_EQ(panel->height(), 300) << c.shown;
    }
}

TEST(MarketsOffscreen, AYearChosenStaysWhenAnotherMarketIsSelected) {
    Screen screen;
    ui::Pages stack = markets_stack();
    // 400 daily candles are more than a year holds, so the year range has something to cut off.
    markets_of(stack).market->chart = ui::market_chart::Loaded{wandering(400)};
    screen.show(stack);
    test_support::clicks(screen, {"chart-range-2"});
    // The range is kept in the window's view and not in the page, which is why a new page from the
    // model cannot reset it.
    EXPECT_EQ(screen.view.chart_range, markets::ChartRange::Year);
    test_support::save_shots(screen, "markets-chart-year");

    // The model selects another market: loading first, then its own history.
    page::Markets& m = markets_of(stack);
    m.market->id = m.rows[2].id;
    m.market->base_ticker = m.rows[2].base_ticker;
    m.market->chart = ui::market_chart::Loading{};
    screen.show(stack);
    // 30 candles are far fewer than a year, yet the range must stay and the plot must still be
    // drawn.
    m.market->chart = ui::market_chart::Loaded{wandering(30)};
    screen.show(stack);
    EXPECT_EQ(screen.view.chart_range, markets::ChartRange::Year);
    EXPECT_TRUE(screen.find("chart-plot"));
}

TEST(MarketsOffscreen, TypingInTheNoticesSearchOpensTheListAndFilters) {
    Screen screen;
    screen.show(*preview::pages("country-restrictions"));
    EXPECT_EQ(screen.find("restrictions-list"), nullptr);
    auto* search = screen.find_as<QLineEdit>("restrictions-search");
    ASSERT_NE(search, nullptr);
    testing_ui::type(search, " RUS");
    testing_ui::settle();
    QWidget* list = screen.find("restrictions-list");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    // The panel is looked up without a null check, which the visible list just before makes
    // reasonable: the element tree puts both up together.
    EXPECT_EQ(screen.find("restrictions-list-panel")->height(), 196);
    test_support::save_shots(screen, "country-restrictions-search");
    // Emptied, the list stays open and shows every country again.
    search->selectAll();
    testing_ui::press(search, Qt::Key_Backspace);
    testing_ui::settle();
    EXPECT_TRUE(screen.view.country_form->list_open);
    EXPECT_NE(screen.find("restrictions-list"), nullptr);
    // The view's copy of the text has to follow the widget, since the filter works from that copy.
    EXPECT_EQ(screen.view.country_form->search->text(), "");
}

TEST(MarketsOffscreen, ScreenshotsOfThePreviewScreens) {
    for (const char* name : {"markets", "country-restrictions"}) {
        // A window for each name keeps the view state of one page out of the shots of the next.
        Screen screen;
        screen.show(*preview::pages(name));
        test_support::save_shots(screen, name);
    }
}

}  // namespace
}  // namespace velmarin::pages
