/*
 * Gives UI tests one application object with fixed fonts, a shown window, and input sent as Qt
 * mouse and key events. app() has to run before any widget is made, because Qt needs the
 * application object first. Each input helper ends in settle(), so a test can check the result as
 * soon as the call returns. RecordingDesktop puts itself in place of the kit's desktop service and
 * restores the one it found, so nested recorders must be destroyed in reverse order.
 */
#include "testing/harnesses/ui/src/harness.h"

#include <QAction>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "platform/ui_kit/src/host.h"
#include "platform/ui_kit/src/theme.h"

namespace testing_ui {
namespace {

// The program embeds the Latin faces; Debian's fonts-noto-cjk gives the CJK ones, which the
// program finds through fontconfig. The tests take both from their files, so that a machine
// whose fontconfig lists other directories, or none of these, draws the same.
constexpr const char* kFaces[] = {
    ":/testing_ui/fonts/Roboto-Light.ttf",
    ":/testing_ui/fonts/Roboto-Regular.ttf",
    ":/testing_ui/fonts/Roboto-Medium.ttf",
    ":/testing_ui/fonts/RobotoMono-Regular.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
};

void register_faces() {
    for (const char* face : kFaces) {
        // Qt returns -1 for a font it can't load and would then draw with a substitute, so the
        // process stops here and no test compares the wrong glyphs.
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(face)) < 0) {
            std::fprintf(stderr, "the UI tests can't register the font %s; run scripts/setup\n",
                         face);
            std::abort();
        }
    }
    // Characters the Latin faces lack come from the CJK faces, as in the program.
    const QStringList cjk = {"Noto Sans CJK SC", "Noto Sans CJK JP", "Noto Sans CJK KR"};
    for (const char* family : {kSansFamily, kMonoFamily}) {
        QFont::insertSubstitutions(QString::fromLatin1(family), cjk);
    }
    for (const auto mode : {ui_kit::ThemeMode::Light, ui_kit::ThemeMode::Dark}) {
        // Starts from the kit's default theme, so that only the two family names change.
        ui_kit::ThemeConfig config = ui_kit::default_theme(mode);
        config.font_family = kSansFamily;
        config.mono_font_family = kMonoFamily;
        ui_kit::set_theme_config(mode, std::move(config));
    }
    QApplication::setFont(QFont(QString::fromLatin1(kSansFamily)));
}

}  // namespace

QApplication& app() {
    // QApplication keeps references to argc and argv for its whole life, so they need static
    // storage.
    static int argc = 1;
    static char name[] = "ui-tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's globals must outlive every test's widgets, and the process ends
    // right after the tests.
    static QApplication* application = [] {
        auto* made = new QApplication(argc, argv);
        // Fonts can be registered only once the application object exists, and it must happen
        // before a test can draw.
        register_faces();
        return made;
    }();
    return *application;
}

void settle() {
    // Work done in one round may queue more, such as a click that asks for a render that then
    // drops widgets. Three rounds cover short chains; timers that are not yet due are not waited
    // for.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, 0);
        // Deferred deletions have to be asked for by type, because processEvents() alone does not
        // carry them out here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

Window::Window(ui_kit::Host& host, int width, int height) : window_(std::make_unique<QWidget>()) {
    window_->setObjectName("test-window");
    auto* root = host.widget();
    // The window becomes the Qt parent of the host's widget, so destroying the window also deletes
    // that widget if it is still a child.
    root->setParent(window_.get());
    root->setGeometry(0, 0, width, height);
    window_->resize(width, height);
    window_->show();
    window_->activateWindow();
    // Keyboard focus works only in the active window, so typing tests depend on this.
    QApplication::setActiveWindow(window_.get());
    (void)QTest::qWaitForWindowExposed(window_.get(), 1000);
    settle();
}

Window::~Window() = default;

RecordingDesktop::RecordingDesktop() : previous_(ui_kit::set_desktop(this)) {}

RecordingDesktop::~RecordingDesktop() {
    ui_kit::set_desktop(previous_);
}

void RecordingDesktop::write_clipboard(const std::string& text) {
    clipboard = text;
    copied.push_back(text);
}

bool RecordingDesktop::open_url(const std::string& url) {
    // The address is recorded even when `opens` is false, so a test can check both the attempt and
    // how the UI handles the refusal.
    opened.push_back(url);
    return opens;
}

std::vector<QWidget*> find_all(QWidget* root, const QString& prefix) {
    std::vector<QWidget*> out;
    // Searches descendants at any depth but not `root` itself, unlike find(), which tries the root
    // first.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->objectName().startsWith(prefix)) out.push_back(w);
    }
    return out;
}

void click(QWidget* widget) {
    click_at(widget, widget->rect().center());
}

void click_at(QWidget* widget, QPoint pos) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, pos);
    settle();
}

QWidget* click_through(QWidget* window, QPoint pos) {
    QWidget* receiver = window->childAt(pos);
    if (!receiver) receiver = window;
    // The click needs the receiver's own coordinates: for a widget at (100, 40), the window
    // position (110, 45) becomes (10, 5).
    click_at(receiver, receiver->mapFrom(window, pos));
    // Use the pointer to identify the widget: settle() has already run deferred deletions, which
    // the click may have caused.
    return receiver;
}

void type(QWidget* widget, const QString& text) {
    QTest::keyClicks(widget, text);
    settle();
}

void press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(widget, key, modifiers);
    settle();
}

std::string context_menu_items(QLineEdit& line, int count) {
    // Qt hands ownership of this menu to the caller.
    std::unique_ptr<QMenu> menu(line.createStandardContextMenu());
    std::string out;
    int taken = 0;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        // The count is compared before it goes up: with 2, the third item ends the loop after two
        // texts were taken. Separators are skipped first and don't count.
        if (taken++ == count) break;
        if (!out.empty()) out += ", ";
        // Qt puts the shortcut after a tab, so "&Undo\tCtrl+Z" gives "&Undo"; the mnemonic mark
        // stays.
        out += action->text().section('\t', 0, 0).toStdString();
    }
    return out;
}

bool save_screenshot(QWidget* widget, const std::string& path, qreal scale) {
    // The pixmap is sized in device pixels: a 200 by 100 widget at scale 2 needs 400 by 200. The
    // ratio set next lets the widget still paint in logical units.
    QPixmap pixmap(widget->size() * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    widget->render(&pixmap);
    return pixmap.save(QString::fromStdString(path), "PNG");
}

QColor pixel(QWidget* widget, QPoint pos) {
    QPixmap pixmap(widget->size());
    // Black shows wherever the widget paints nothing. The pixmap keeps a ratio of 1, so `pos`
    // indexes its pixels directly.
    pixmap.fill(Qt::black);
    widget->render(&pixmap);
    return pixmap.toImage().pixelColor(pos);
}

}  // namespace testing_ui
