// Headless UI tests: the application object, a shown window around a host, finding widgets by
// object name, clicking and typing, recording what handlers send, and screenshots.
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui_kit/src/desktop.h"

class QLineEdit;

namespace ui_kit {
class Host;
}

namespace testing_ui {

// The test process's application object, made on first use. Tests run with
// QT_QPA_PLATFORM=offscreen. Before it returns the first time it registers the faces the program
// draws with (Roboto, Roboto Mono and the Noto Sans CJK collections that setup installs) and makes
// the kit's default themes name Roboto and Roboto Mono, so that no test draws with whatever the
// machine's fontconfig calls "Sans Serif" or "Monospace". A face that cannot be registered stops
// the test process with its path.
QApplication& app();

// The families that `app()` registered, for tests that check which face drew a text.
inline constexpr const char* kSansFamily = "Roboto";
inline constexpr const char* kMonoFamily = "Roboto Mono";

// Lets queued work run: posted events, deferred deletions and coalesced renders.
void settle();

// A top-level window of `width` by `height` holding the host's widget, shown and active.
class Window {
public:
    Window(ui_kit::Host& host, int width, int height);
    ~Window();
    QWidget* widget() const { return window_.get(); }

private:
    std::unique_ptr<QWidget> window_;
};

// The widget named `name` under `root`; null when there is none or it is of another type.
template <class T = QWidget>
T* find(QWidget* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) {
        if (auto* self = qobject_cast<T*>(root)) return self;
    }
    return root->findChild<T*>(name);
}

// Every widget under `root` whose name starts with `prefix`.
std::vector<QWidget*> find_all(QWidget* root, const QString& prefix);

// A left click at the widget's centre (or at `pos`, in the widget's coordinates).
void click(QWidget* widget);
void click_at(QWidget* widget, QPoint pos);
// Clicks the window at `pos` as the pointer would: the event goes to the topmost widget there,
// which is returned.
QWidget* click_through(QWidget* window, QPoint pos);
// Types `text` into the widget key by key, as a user would.
void type(QWidget* widget, const QString& text);
void press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Saves what the widget shows as a PNG at `path`, drawn at `scale` device pixels per logical
// pixel; returns whether the file was written.
bool save_screenshot(QWidget* widget, const std::string& path, qreal scale = 1);
// The colour of the widget's pixel at `pos` (logical coordinates) as it is drawn.
QColor pixel(QWidget* widget, QPoint pos);

// The first `count` items of the line edit's own context menu, without their shortcuts, joined
// by ", ": what the kit's translator gave Qt's edit menu.
std::string context_menu_items(QLineEdit& line, int count);

// Stands in for the desktop's clipboard and web-address handler while it lives, recording what
// the UI wrote and opened; the previous services are put back when it goes.
class RecordingDesktop : public ui_kit::Desktop {
public:
    RecordingDesktop();
    ~RecordingDesktop() override;
    RecordingDesktop(const RecordingDesktop&) = delete;
    RecordingDesktop& operator=(const RecordingDesktop&) = delete;

    void write_clipboard(const std::string& text) override;
    std::optional<std::string> read_clipboard() override { return clipboard; }
    bool open_url(const std::string& url) override;

    // What the clipboard holds (a write replaces it); none for a clipboard without text.
    std::optional<std::string> clipboard;
    std::vector<std::string> copied;  // every write, in order
    std::vector<std::string> opened;  // every address handed on, in order
    bool opens = true;                // what open_url answers

private:
    ui_kit::Desktop* previous_;
};

// Records the messages that element handlers send.
template <class Msg>
class Recorder {
public:
    std::function<void()> send(Msg msg) {
        return [this, msg] { sent.push_back(msg); };
    }
    std::vector<Msg> sent;
};

}  // namespace testing_ui
