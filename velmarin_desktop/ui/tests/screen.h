// A window of the root view, offscreen, showing the page stacks a test gives it, with the
// notices and copies the view asks of the window recorded.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui_kit/src/host.h"
#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/design.h"

namespace velmarin::test_support {

namespace ui = velmarin_desktop::ui;

// A window of the root view showing the stacks the test gives it.
struct Screen {
    explicit Screen(int width = 1280, int height = 820) {
        host.set_view([this] { return view.render(); });
        window = std::make_unique<testing_ui::Window>(host, width, height);
    }
    void show(ui::Pages stack) {
        view.handle_effect(ui::effect::Pages{std::move(stack)});
        host.render_now();
        testing_ui::settle();
    }
    QWidget* find(const QString& name) const { return testing_ui::find(host.widget(), name); }
    template <class T>
    T* find_as(const QString& name) const {
        return testing_ui::find<T>(host.widget(), name);
    }
    // Clicks the window where the widget's centre is, so the topmost widget there takes it.
    void click_on(QWidget* w) const {
        ASSERT_NE(w, nullptr);
        const QPoint at = w->mapTo(window->widget(), w->rect().center());
        testing_ui::click_through(window->widget(), at);
    }

    // Has every scrolling box that holds the widget bring it into view.
    void reveal(QWidget* w) const {
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(w);
        }
        testing_ui::settle();
    }

    // The application object and the theme come before any widget.
    bool ready = (testing_ui::app(), design::init(), true);
    velmarin_desktop::ScopedLanguage english{"en"};
    std::vector<std::pair<ui_kit::NoticeKind, std::string>> notices;
    std::vector<std::string> copied;
    ui_kit::Host host;
    app_view::AppView view{[this] {
        app_view::Services s;
        s.redraw = [this] { host.request_render(); };
        s.notice = [this](ui_kit::NoticeKind k, std::string text) {
            notices.emplace_back(k, text);
            host.push_notice(k, std::move(text));
        };
        s.copy = [this](std::string text) { copied.push_back(std::move(text)); };
        return s;
    }()};
    std::unique_ptr<testing_ui::Window> window;
};

// Clicks each named widget in turn, as the pointer would, then lets the clicks' work run. With
// `scroll`, every scrolling box that holds a widget first brings it into view, as the user
// scrolls to a control below the edge of a tall popup.
inline void clicks(Screen& screen, std::initializer_list<const char*> names, bool scroll = false) {
    for (const char* name : names) {
        QWidget* w = screen.find(name);
        ASSERT_NE(w, nullptr) << name;
        if (scroll) screen.reveal(w);
        screen.click_on(w);
    }
    testing_ui::settle();
}

// What a user's choice of row `index` in the combo box does.
inline void choose(QComboBox* combo, int index) {
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
    testing_ui::settle();
}

// Saves the window at 1x and 2x as page-<name>@<scale>x.png in the test output folder, for review.
inline void save_shots(const Screen& screen, const std::string& name) {
    for (int scale : {1, 2}) {
        const std::string path = std::string(VELMARIN_TEST_OUTPUT_DIR) + "/page-" + name + "@" +
                                 std::to_string(scale) + "x.png";
        ASSERT_TRUE(testing_ui::save_screenshot(screen.window->widget(), path, scale)) << path;
        EXPECT_GT(std::filesystem::file_size(path), 10000u) << path;
    }
}

}  // namespace velmarin::test_support
