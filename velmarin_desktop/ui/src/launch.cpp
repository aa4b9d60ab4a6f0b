/*
 * Recognises launch links and carries them to the back end. Links found by `find_link` or queued
 * by OpenUrlHandler travel through the launch channel, and `listen_for_launches` takes them out on
 * the application object's thread.
 */
#include "velmarin_desktop/ui/src/launch.h"

#include <QApplication>
#include <QFileOpenEvent>
#include <QWidget>

#include "platform/codec/src/utf8.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/ui_queue.h"

namespace velmarin {

namespace {

constexpr std::string_view kScheme = "darureduzavuv";

char lower(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool is_link(std::string_view arg) {
    const std::size_t colon = arg.find(':');
    if (colon != kScheme.size()) return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        if (lower(arg[i]) != kScheme[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> find_link(std::span<const std::string_view> args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!codec::is_valid_utf8(args[i])) continue;
        if (is_link(args[i])) return std::string(args[i]);
    }
    return std::nullopt;
}

void show_app() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isWindow() || !window->isVisible()) continue;
        window->raise();
        window->activateWindow();
    }
}

void listen_for_launches(LaunchReceiver launches, std::function<void()> activate) {
    pump<LaunchItem>(
        std::move(launches), QCoreApplication::instance(),
        [activate = std::move(activate)](LaunchItem item) {
            // Runs for an item without a link too, so a plain second launch still brings the
            // windows forward.
            activate();
            if (item) backend::Backend::send(velmarin_desktop::ui::msg::AppLink{std::move(*item)});
        });
}

bool OpenUrlHandler::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FileOpen) {
        auto* open = static_cast<QFileOpenEvent*>(event);
        // An event carries one URL; several arrive as several events, in order.
        const QString url = open->url().isEmpty() ? open->file() : open->url().toString();
        sender_.send(url.toStdString());
        // The event counts as handled, so the filter stops it from going any further.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace velmarin
