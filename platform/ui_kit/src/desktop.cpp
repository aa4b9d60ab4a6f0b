/*
 * Gives pages the clipboard and the opening of web links through one replaceable Desktop object.
 * The free functions ask for the current object on every call, so a replacement takes effect at
 * once and null brings back the Qt-backed one. Links are checked before that object is asked, so a
 * replacement too receives only those that passed.
 */
#include "platform/ui_kit/src/desktop.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include "platform/base/src/log.h"

namespace ui_kit {
namespace {

constexpr std::string_view kLogTarget = "ui_kit";

class SystemDesktop : public Desktop {
public:
    void write_clipboard(const std::string& text) override {
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    }
    std::optional<std::string> read_clipboard() override {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (!data || !data->hasText()) return std::nullopt;
        return data->text().toStdString();
    }
    bool open_url(const std::string& url) override {
        return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
    }
};

// Returns a reference to the pointer itself, so set_desktop can assign through it. The pointer
// does not own its object, which must outlive its time in place.
Desktop*& replacement() {
    static Desktop* desktop = nullptr;
    return desktop;
}

Desktop& current() {
    static SystemDesktop system;
    Desktop* desktop = replacement();
    return desktop ? *desktop : system;
}

bool is_web_address(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    // QUrl keeps schemes in lower case, so "HTTPS:" passes as well.
    const QString scheme = parsed.scheme();
    // The host check turns away text such as "https:page", which has the right scheme but names no
    // server.
    return parsed.isValid() && (scheme == u"http" || scheme == u"https") &&
           !parsed.host().isEmpty();
}

}  // namespace

Desktop* set_desktop(Desktop* desktop) {
    // Handing the returned pointer back to set_desktop restores the earlier state, so replacements
    // can be nested.
    Desktop* previous = replacement();
    replacement() = desktop;
    return previous;
}

void copy_text(const std::string& text) {
    current().write_clipboard(text);
}

std::optional<std::string> clipboard_text() {
    return current().read_clipboard();
}

bool open_url(const std::string& url) {
    if (!is_web_address(url)) {
        VM_WARN("not opening a link that is not an http or https address");
        return false;
    }
    if (current().open_url(url)) return true;
    VM_WARN("the system could not open a link");
    return false;
}

}  // namespace ui_kit
