// The window's set-up: the kit, the look, the application's identity, the menu with Quit and its
// key, the back-end bridge as the global, the main window around the root view, and the two
// UI-thread tasks that feed it. Quitting, or closing the last window, stops the back end first.
#pragma once

#include <QMainWindow>
#include <QSize>
#include <memory>
#include <optional>
#include <string>

#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/launch.h"

namespace ui_kit {
class Host;
}

namespace velmarin {

// What the entry hands the set-up.
struct StartUp {
    std::unique_ptr<backend::Backend> backend;  // none in preview mode
    backend::EffectReceiver effects;
    LaunchReceiver launches;
};

// The main window's size for a primary screen of `screen` (none when no screen is known).
QSize window_size(std::optional<QSize> screen);

// The name of the Quit action.
inline constexpr const char* kQuitAction = "velmarin_desktop::Quit";

// Stops the back end (once, whatever calls it) and ends the application.
void quit();

class MainWindow : public QMainWindow {
public:
    explicit MainWindow(std::unique_ptr<os::DialogService> dialogs = nullptr,
                        std::unique_ptr<os::Notifier> notifier = nullptr);
    ~MainWindow() override;

    app_view::AppView& view() { return *view_; }
    ui_kit::Host& host() { return *host_; }
    // The application menu "Velmarin" holding Quit, in the current language.
    void set_menus();

private:
    std::unique_ptr<os::DialogService> dialogs_;
    std::unique_ptr<os::Notifier> notifier_;
    std::unique_ptr<ui_kit::Host> host_;
    std::unique_ptr<app_view::AppView> view_;
};

// Rebuilds the menus of the main window, if there is one.
void set_menus();

// Runs the set-up once the application object exists; the window is shown. The window lives as
// long as the returned value.
std::unique_ptr<MainWindow> set_up(StartUp start_up);

// Hands the queued effects to the window's view at once, lets the window lay itself out and saves
// it, menu bar included, as a PNG file at `path`; false when the file could not be written.
bool show_and_save(MainWindow& window, backend::EffectReceiver effects, const std::string& path);

}  // namespace velmarin
