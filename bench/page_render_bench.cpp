// The cost of one frame of each screen: the root view's render of the page stack and the kit's
// reconcile of the widgets, with the layout and the painting that follow, offscreen on one core.
// Every screen of the preview table, and a wallet page with 500 balances and 50 pending rows, at
// rest and while its balances scroll, and the phrase editor with 24 filled slots while a word is
// typed into it; 100 frames each, after one frame that builds the widgets.
// Prints the median and the worst frame in ms; the limit is one frame at 60 Hz.
#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/support.h"
#include "platform/ui_kit/src/host.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/pages/main.h"
#include "velmarin_desktop/ui/src/pages/review_mnemonic.h"
#include "velmarin_desktop/ui/src/preview.h"

namespace {

namespace ui = velmarin_desktop::ui;
namespace pages = velmarin::pages;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 100;
constexpr double kLimitMs = 16;

struct Figures {
    double median = 0;
    double worst = 0;
};

// Runs before each measured frame, given the view and the frame's number.
using BeforeFrame = std::function<void(velmarin::app_view::AppView&, int)>;

Figures frames_of(const ui::Pages& stack, const BeforeFrame& before = {}) {
    ui_kit::Host host;
    velmarin::app_view::AppView view{velmarin::app_view::Services{}};
    host.set_view([&view] { return view.render(); });
    QWidget window;
    host.widget()->setParent(&window);
    host.widget()->setGeometry(0, 0, 1280, 820);
    window.resize(1280, 820);
    window.show();
    view.handle_effect(ui::effect::Pages{stack});
    host.render_now();
    QCoreApplication::processEvents();

    std::vector<double> ms;
    ms.reserve(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        if (before) before(view, i);
        const auto start = Clock::now();
        host.render_now();
        // The layout that follows, then the painting it asks for, as the event loop would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::ranges::sort(ms);
    return {ms[ms.size() / 2], ms.back()};
}

ui::page::Main big_wallet() {
    ui::page::Main main = velmarin::preview::wallet();
    const std::vector<ui::Balance> some = main.balances;
    main.balances.clear();
    for (std::size_t i = 0; i < 500; ++i) {
        ui::Balance b = some[i % some.size()];
        b.name += " " + std::to_string(i);
        main.balances.push_back(std::move(b));
    }
    const std::vector<ui::TxRow> rows = velmarin::preview::tx_rows();
    main.pending.clear();
    for (std::size_t i = 0; i < 50; ++i) main.pending.push_back(rows[i % rows.size()]);
    return main;
}

void report(std::string_view name, const Figures& f, bool& over) {
    const bool bad = f.median >= kLimitMs || f.worst >= kLimitMs;
    over = over || bad;
    std::printf("%-28.*s median %7.3f ms  worst %7.3f ms%s\n", static_cast<int>(name.size()),
                name.data(), f.median, f.worst, bad ? "  OVER 16 ms" : "");
}

}  // namespace

int main(int argc, char** argv) {
    // One core, as a busy machine would give the UI thread.
    bench::pin_to_one_core();
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    velmarin::design::init();

    std::printf("render and reconcile, %d frames per screen, 1280 x 820 (limit %.0f ms)\n", kFrames,
                kLimitMs);
    bool over = false;
    for (std::string_view name : velmarin::preview::names()) {
        report(name, frames_of(*velmarin::preview::pages(name)), over);
    }
    report("wallet, 500 balances, 50 pending", frames_of(ui::Pages{big_wallet()}), over);
    // A wheel step of three rows per frame: rows leave the view and new ones are built.
    report("  the same, scrolling balances",
           frames_of(ui::Pages{big_wallet()},
                     [](velmarin::app_view::AppView& view, int frame) {
                         view.balances_scroll->scroll_to(
                             0, static_cast<float>(frame + 1) * 3 * pages::main::kBalanceRowHeight);
                     }),
           over);
    // The export page with a code shown: encoded by the first frame, then taken from the cache.
    report("settings-export, QR shown",
           frames_of(*velmarin::preview::pages("settings-export"),
                     [](velmarin::app_view::AppView& view, int) { view.export_qr_row = 3; }),
           over);
    // The import editor: 24 slots filled by one paste into the word input, then one character
    // typed per frame into the last slot (its suggestions change with each), 24 characters a round.
    ui::Pages editor = *velmarin::preview::pages("new-wallet");
    std::get<ui::page::ReviewMnemonic>(editor.back()).mnemonic = ui::Secret();
    report(
        "import editor, 24 slots, typing",
        frames_of(editor,
                  [](velmarin::app_view::AppView& view, int frame) {
                      static const std::string phrase =
                          "ability able about above absent absorb abstract absurd abuse access "
                          "accident account accuse achieve acid acoustic acquire across act "
                          "action actor actress actual adapt";
                      static const std::string typed = "abandonabilityableabout_";
                      auto& input = *view.review_form->word_input;
                      if (frame == 0) input.user_edited(phrase);
                      input.user_edited(typed.substr(0, static_cast<std::size_t>(frame % 24) + 1));
                  }),
        over);
    std::fflush(stdout);
    return over ? 1 : 0;
}
