// The cost of the Markets page's heavier parts, offscreen on one core: the paint of the price
// chart at scale 2 for a year of candles and for an All window of 5,000, each with the page's
// work on the candles (window, drawn bodies, labels) that precedes it, and the country notice's
// search over 250 countries, once per keystroke. Then the page with a deep book, 5,000 orders on
// each side, through the root view's render and the kit's reconcile with the layout and the
// painting that follow: the first render, which builds the widgets, and 100 renders that each
// follow a page value with one order changed, for the whole window and for the two book sides
// with the order panel alone, with the rows that exist as widgets (only those in view).
// Prints the median and the worst run in ms; the limit is one frame at 60 Hz.
#include <QApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/support.h"
#include "platform/ui_kit/src/host.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/pages/country_restrictions.h"
#include "velmarin_desktop/ui/src/pages/markets.h"
#include "velmarin_desktop/ui/src/pages/markets_order.h"
#include "velmarin_desktop/ui/src/preview.h"

namespace {

using bench::ms_since;
namespace ui = velmarin_desktop::ui;
namespace markets = velmarin::pages::markets;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 100;
constexpr std::size_t kRows = 5'000;
constexpr double kLimitMs = 16;

struct Figures {
    double median = 0;
    double worst = 0;
};

Figures runs_of(int runs, const std::function<void(int)>& run) {
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        run(i);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::ranges::sort(ms);
    return {ms[ms.size() / 2], ms.back()};
}

bool report(const char* name, Figures f) {
    const bool ok = f.worst <= kLimitMs;
    std::printf("%-52s median %7.3f ms  worst %7.3f ms  %s\n", name, f.median, f.worst,
                ok ? "ok" : "OVER");
    return ok;
}

std::shared_ptr<const std::vector<ui::Candle>> candles(std::size_t n) {
    std::vector<ui::Candle> out;
    out.reserve(n);
    double price = 64000;
    for (std::size_t i = 0; i < n; ++i) {
        const double open = price;
        price += static_cast<double>(static_cast<int>((i * 37 + 11) % 17) - 8) * 150;
        out.push_back(ui::Candle{"2026-" + std::to_string(i), open, std::max(open, price) + 200,
                                 std::min(open, price) - 200, price, 1});
    }
    return std::make_shared<const std::vector<ui::Candle>>(std::move(out));
}

// The page's chart panel in a window: each run builds the body from the candles, has the kit
// reconcile it, and paints the panel into an image of twice its logical size.
Figures chart_paint(std::size_t count, markets::ChartRange range) {
    ui::Pages stack = *velmarin::preview::pages("markets");
    for (ui::UiPage& p : stack) {
        if (auto* m = std::get_if<ui::page::Markets>(&p)) {
            m->market->chart = ui::market_chart::Loaded{candles(count)};
        }
    }
    ui_kit::Host host;
    velmarin::app_view::AppView view{velmarin::app_view::Services{}};
    view.chart_range = range;
    host.set_view([&view] { return view.render(); });
    QWidget window;
    host.widget()->setParent(&window);
    host.widget()->setGeometry(0, 0, 1280, 820);
    window.resize(1280, 820);
    window.show();
    view.handle_effect(ui::effect::Pages{stack});
    host.render_now();
    QCoreApplication::processEvents();
    QWidget* panel = host.widget()->findChild<QWidget*>("chart-panel");
    if (!panel) {
        std::fprintf(stderr, "markets_page_bench: no chart panel\n");
        std::exit(1);
    }
    QImage image(panel->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    return runs_of(kRuns, [&](int) {
        host.render_now();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        panel->render(&image);
    });
}

// One keystroke of a search over every country of the table: the notice matches all 250 texts
// anew on each render.
Figures country_search() {
    std::vector<std::string> countries;
    for (int i = 0; i < 250; ++i) {
        countries.push_back("Österreichisches Land " + std::to_string(i) + " (Ländername " +
                            std::to_string(i) + ")");
    }
    const std::string query = "  LÄNDERNAME 24";
    std::size_t found = 0;
    const Figures f = runs_of(kRuns, [&](int i) {
        const std::string typed = query.substr(0, 3 + static_cast<std::size_t>(i) % 12);
        found += velmarin::pages::country_restrictions::matching(countries, typed).size();
    });
    if (found == 0) std::fprintf(stderr, "markets_page_bench: the search found nothing\n");
    return f;
}

std::vector<ui::OrderRow> side_of(std::size_t count, double best, double step) {
    std::vector<ui::OrderRow> rows;
    rows.reserve(count);
    char price[32];
    char total[32];
    for (std::size_t i = 0; i < count; ++i) {
        const double p = best + step * static_cast<double>(i);
        std::snprintf(price, sizeof price, "%.2f", p);
        std::snprintf(total, sizeof total, "%.2f", p * 0.125);
        rows.push_back(ui::OrderRow{price, "0.12500000", total, true});
    }
    return rows;
}

// What one scene draws of the root view holding the stack.
using Draw = std::function<ui_kit::Element(velmarin::app_view::AppView&)>;

bool measure(const char* name, std::size_t count, const Draw& draw) {
    ui::page::Markets page = velmarin::preview::markets_with(velmarin::preview::market_order(
        ui::TradeSide::Buy, "0.0005", ui::order_quote::Quote{velmarin::preview::order_amounts()}));
    page.market->bids = side_of(count, 67990.0, -0.5);
    page.market->asks = side_of(count, 68050.0, 0.5);

    ui_kit::Host host;
    velmarin::app_view::AppView view{velmarin::app_view::Services{}};
    host.set_view([&view, &draw] { return draw(view); });
    QWidget window;
    host.widget()->setParent(&window);
    host.widget()->setGeometry(0, 0, 1280, 820);
    window.resize(1280, 820);
    window.show();
    QCoreApplication::processEvents();

    const auto render = [&](const ui::page::Markets& p) {
        ui::Pages stack{velmarin::preview::wallet(), p};
        const auto start = Clock::now();
        view.handle_effect(ui::effect::Pages{std::move(stack)});
        host.render_now();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        return ms_since(start);
    };
    const double first = render(page);
    QCoreApplication::processEvents();

    std::vector<double> ms;
    ms.reserve(kRuns);
    for (int i = 0; i < kRuns; ++i) {
        // The server's push: one order near the top of the bids changed its amount.
        page.market->bids[static_cast<std::size_t>(i) % 8].amount =
            "0.1" + std::to_string(i % 10) + "000000";
        ms.push_back(render(page));
    }
    std::ranges::sort(ms);
    const double median = ms[ms.size() / 2];
    const double worst = ms.back();
    const bool over = first >= kLimitMs || median >= kLimitMs || worst >= kLimitMs;
    std::printf("%s\n", name);
    std::printf("  first render %7.3f ms\n", first);
    std::printf("  one order changed, %d renders: median %7.3f ms  worst %7.3f ms%s\n", kRuns,
                median, worst, over ? "  OVER 16 ms" : "");
    std::printf("  live rows: bids %zu, asks %zu\n", host.live_rows("market-bids"),
                host.live_rows("market-asks"));
    return !over;
}

}  // namespace

int main(int argc, char** argv) {
    // One core, as the UI thread has.
    bench::pin_to_one_core();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    velmarin::design::init();

    bool ok = true;
    ok &= report("chart paint, Year of 365 candles, scale 2",
                 chart_paint(365, markets::ChartRange::Year));
    ok &= report("chart paint, All of 5000 candles, scale 2",
                 chart_paint(5000, markets::ChartRange::All));
    ok &= report("country search over 250 countries, one keystroke", country_search());
    std::printf("markets page, %zu orders on each side of the book, 1280 x 820 (limit %.0f ms)\n",
                kRows, kLimitMs);
    const Draw window = [](velmarin::app_view::AppView& view) { return view.render(); };
    const Draw blocks = [](velmarin::app_view::AppView& view) {
        markets::sync_order_form(view);
        const auto& page = std::get<ui::page::Markets>(view.stack().back());
        const ui::page::MarketView& m = *page.market;
        return ui_kit::row()
            .full_width()
            .full_height()
            .gap(16)
            .child(markets::order_panel(view, page).width(320).fixed())
            .child(markets::book_side("market-bids", "No buy orders.", "Bid", m.bids, 0x2CCCBF, m,
                                      view.scrolls[0], page.connected))
            .child(markets::book_side("market-asks", "No sell orders.", "Ask", m.asks, 0xFF7878, m,
                                      view.scrolls[1], page.connected));
    };
    ok &= measure("the window", kRows, window);
    ok &= measure("the book's sides and the order panel alone", kRows, blocks);
    // A book just deep enough to fill the view builds as many row widgets: what the first frame
    // costs beyond that is the depth's.
    measure("the same with 20 orders a side, for comparison", 20, blocks);
    std::fflush(stdout);
    return ok ? 0 : 1;
}
