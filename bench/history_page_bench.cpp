// The cost of one history update: 100 successive page stacks of a 10,000-row history, each with
// one row changed, through the root view's render and the kit's reconcile with the layout and the
// painting that follow, offscreen on one core. Prints the median and the worst update in ms; the
// limit is one frame at 60 Hz.
#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support.h"
#include "platform/ui_kit/src/host.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/preview.h"

namespace {

namespace ui = velmarin_desktop::ui;
using Clock = std::chrono::steady_clock;

constexpr int kUpdates = 100;
constexpr std::size_t kRows = 10'000;
constexpr double kLimitMs = 16;

}  // namespace

int main(int argc, char** argv) {
    bench::pin_to_one_core();
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    velmarin::design::init();

    std::vector<ui::TxRow> rows;
    const std::vector<ui::TxRow> some = velmarin::preview::tx_rows();
    rows.reserve(kRows);
    for (std::size_t i = 0; i < kRows; ++i) rows.push_back(some[i % some.size()]);

    ui_kit::Host host;
    velmarin::app_view::AppView view{velmarin::app_view::Services{}};
    host.set_view([&view] { return view.render(); });
    QWidget window;
    host.widget()->setParent(&window);
    host.widget()->setGeometry(0, 0, 1280, 820);
    window.resize(1280, 820);
    window.show();

    auto stack_of = [](std::vector<ui::TxRow> list) {
        ui::page::Transactions page;
        page.total = static_cast<std::uint32_t>(list.size());
        page.rows = ui::SharedList<ui::TxRow>(std::move(list));
        page.exportable = true;
        return ui::Pages{velmarin::preview::wallet(), std::move(page)};
    };
    view.handle_effect(ui::effect::Pages{stack_of(rows)});
    host.render_now();
    QCoreApplication::processEvents();

    std::vector<double> ms;
    ms.reserve(kUpdates);
    for (int i = 0; i < kUpdates; ++i) {
        // The model's new list: one visible row changed (a confirmation arrived).
        rows[static_cast<std::size_t>(i) % 10].confirmations = std::to_string(i) + "/2";
        ui::Pages stack = stack_of(rows);
        const auto start = Clock::now();
        view.handle_effect(ui::effect::Pages{std::move(stack)});
        host.render_now();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::ranges::sort(ms);
    const double median = ms[ms.size() / 2];
    const double worst = ms.back();
    const bool over = median >= kLimitMs || worst >= kLimitMs;
    std::printf("history of %zu rows, %d updates of one row, 1280 x 820 (limit %.0f ms)\n", kRows,
                kUpdates, kLimitMs);
    std::printf("median %7.3f ms  worst %7.3f ms%s\n", median, worst, over ? "  OVER 16 ms" : "");
    std::printf("live rows %zu\n", host.live_rows("transactions-table"));
    std::fflush(stdout);
    return over ? 1 : 0;
}
