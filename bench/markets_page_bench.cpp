// The cost of the Markets page's heavier parts, offscreen on one core: the paint of the price
// chart at scale 2 for a year of candles and for an All window of 5,000, each with the page's
// work on the candles (window, drawn bodies, labels) that precedes it, and the country notice's
// search over 250 countries, once per keystroke.
// Prints the median and the worst run in ms; the limit is one frame at 60 Hz.
#include <sched.h>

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

#include "platform/ui_kit/host.h"
#include "velmarin/app_view.h"
#include "velmarin/design.h"
#include "velmarin/pages/country_restrictions.h"
#include "velmarin/pages/markets.h"
#include "velmarin/preview.h"

namespace {

namespace ui = velmarin_desktop::ui;
namespace markets = velmarin::pages::markets;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 100;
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
        out.push_back(ui::Candle{"2026-" + std::to_string(i), open,
                                 std::max(open, price) + 200, std::min(open, price) - 200, price,
                                 1});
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

}  // namespace

int main(int argc, char** argv) {
    // One core, as the UI thread has.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof one, &one);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    velmarin::design::init();

    bool ok = true;
    ok &= report("chart paint, Year of 365 candles, scale 2",
                 chart_paint(365, markets::ChartRange::Year));
    ok &= report("chart paint, All of 5000 candles, scale 2",
                 chart_paint(5000, markets::ChartRange::All));
    ok &= report("country search over 250 countries, one keystroke", country_search());
    return ok ? 0 : 1;
}
