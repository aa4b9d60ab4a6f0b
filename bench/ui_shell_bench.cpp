// The desktop shell's figures: the time from starting the back end to the first page stack on
// screen (empty data directory), applying a Pages effect and rendering stacks of 1, 5 and 20
// popups, the same for the USDt transfer form, for its deposit page with the QR code shown, for
// the peg form and for the peg status popup with ten deposits, and the QR cache's miss and hit
// for a 101-character address. Runs offscreen under a temporary home.
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench/support.h"
#include "platform/ui_kit/src/host.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/preview.h"

namespace {

using bench::ms_since;
namespace ui = velmarin_desktop::ui;
using Clock = std::chrono::steady_clock;

struct Screen {
    ui_kit::Host host;
    velmarin::app_view::AppView view{velmarin::app_view::Services{}};
    QWidget window;
    Screen() {
        host.set_view([this] { return view.render(); });
        host.widget()->setParent(&window);
        host.widget()->setGeometry(0, 0, 1280, 820);
        window.resize(1280, 820);
        window.show();
    }
    void apply(ui::UiEffect effect) {
        view.handle_effect(std::move(effect));
        host.render_now();
    }
};

double start_to_first_stack() {
    Screen screen;
    const auto start = Clock::now();
    auto started = velmarin::backend::Backend::start();
    while (auto effect = started.effects.receive_blocking()) {
        const bool pages = std::holds_alternative<ui::effect::Pages>(*effect);
        screen.apply(std::move(*effect));
        if (pages) break;
    }
    const double took = ms_since(start);
    velmarin::backend::Backend::install(std::move(started.backend));
    velmarin::backend::Backend::shutdown();
    return took;
}

ui::Pages stack_of(std::size_t popups, std::size_t round) {
    ui::Pages stack{velmarin::preview::wallet()};
    for (std::size_t i = 0; i < popups; ++i) {
        stack.push_back(
            ui::page::ErrorPopup{"error " + std::to_string(i) + "/" + std::to_string(round)});
    }
    return stack;
}

double render_stack(std::size_t popups) {
    Screen screen;
    screen.apply(ui::effect::Pages{stack_of(popups, 0)});
    constexpr int kRounds = 200;
    const auto start = Clock::now();
    for (int r = 1; r <= kRounds; ++r) {
        screen.apply(ui::effect::Pages{stack_of(popups, static_cast<std::size_t>(r))});
    }
    return ms_since(start) / kRounds;
}

// A page of the transfer or peg dialog over the main page, changed a little each round (its
// balance text, the deposit page's terms, a fee row) so that every effect carries a new stack.
ui::Pages transfer_stack(const std::string& screen, int round) {
    ui::Pages stack = *velmarin::preview::pages(screen);
    const std::string mark = std::to_string(round);
    if (auto* form = std::get_if<ui::page::Ostrelle>(&stack.back())) form->form.balance = mark;
    if (auto* deposit = std::get_if<ui::page::OstrelleDeposit>(&stack.back())) {
        deposit->terms.expected = "about " + mark + " minutes";
    }
    if (auto* peg = std::get_if<ui::page::Peg>(&stack.back())) peg->amounts->rows[0].value = mark;
    if (auto* status = std::get_if<ui::page::PegStatus>(&stack.back())) {
        // Ten deposits, each row its own: the first with its payout, the rest still waiting.
        const std::vector<ui::PegTx> two = status->txs;
        status->txs.clear();
        for (std::size_t i = 0; i < 10; ++i) {
            ui::PegTx tx = two[i == 0 ? 0 : 1];
            tx.txid.replace(0, 2, std::to_string(10 + i));
            status->txs.push_back(std::move(tx));
        }
        status->state = mark;
    }
    return stack;
}

// The mean time of the element tree alone and of the effect with the widgets' update, per frame.
std::pair<double, double> render_transfer(const std::string& name, bool qr_shown) {
    Screen screen;
    screen.apply(ui::effect::Pages{transfer_stack(name, 0)});
    screen.view.deposit_qr_shown = qr_shown;
    screen.host.render_now();
    constexpr int kRounds = 200;
    auto start = Clock::now();
    for (int r = 1; r <= kRounds; ++r) {
        screen.view.pages = transfer_stack(name, r);
        (void)screen.view.render();
    }
    const double tree = ms_since(start) / kRounds;
    start = Clock::now();
    for (int r = 1; r <= kRounds; ++r) {
        screen.apply(ui::effect::Pages{transfer_stack(name, r)});
    }
    return {tree, ms_since(start) / kRounds};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string home =
        (std::filesystem::temp_directory_path() / ("ui-shell-bench-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    velmarin::design::init();

    std::printf("Backend::start to the first page stack rendered: %.1f ms (target 300 ms)\n",
                start_to_first_stack());
    for (std::size_t popups : {1, 5, 20}) {
        std::printf("Pages effect and render, main page and %zu popups: %.3f ms (frame 16 ms)\n",
                    popups, render_stack(popups));
    }

    for (const auto& [name, qr] : {std::pair<std::string, bool>{"ostrelle-send", false},
                                   std::pair<std::string, bool>{"ostrelle-deposit", true},
                                   std::pair<std::string, bool>{"peg", false},
                                   std::pair<std::string, bool>{"peg-status", false}}) {
        const auto [tree, frame] = render_transfer(name, qr);
        const char* extra = qr                     ? " with its QR code shown"
                            : name == "peg-status" ? " with ten deposits"
                                                   : "";
        std::printf("%s%s: element tree %.3f ms, Pages effect and render %.3f ms (frame 16 ms)\n",
                    name.c_str(), extra, tree, frame);
    }

    const auto& address =
        std::get<ui::page::ShowAddress>(velmarin::preview::pages("receive-address")->back())
            .address;
    velmarin::app_view::AppView view{velmarin::app_view::Services{}};
    constexpr int kCodes = 200;
    auto start = Clock::now();
    for (int i = 0; i < kCodes; ++i) {
        view.qr_cache.reset();
        (void)view.qr_for(address);
    }
    const double miss = ms_since(start) * 1000 / kCodes;
    constexpr int kHits = 100000;
    start = Clock::now();
    for (int i = 0; i < kHits; ++i) (void)view.qr_for(address);
    const double hit = ms_since(start) * 1e6 / kHits;
    std::printf("qr_for, %zu-character address: miss %.1f us, hit %.0f ns\n", address.size(), miss,
                hit);
    std::filesystem::remove_all(home);
    std::fflush(stdout);
    // The abandoned back-end runtime may still have threads: no static destructors.
    std::_Exit(0);
}
