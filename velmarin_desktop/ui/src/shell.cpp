/*
 * Brings the desktop app up and takes it down. set_up() prepares texts and look, installs the
 * backend, then builds and shows the window, and only then starts listening for effects and
 * launches. The window joins the view, which builds the element tree, to the host, which displays
 * it, and gives the view its services as callbacks. The quit action and the closing of the last
 * window both end in quit(), which shuts the backend down before asking Qt to leave.
 */
#include "velmarin_desktop/ui/src/shell.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <algorithm>

#include "platform/base/src/log.h"
#include "platform/ui_kit/src/desktop.h"
#include "platform/ui_kit/src/host.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"

namespace velmarin {

namespace {

constexpr std::string_view kLogTarget = "velmarin";

// The pointer turns null by itself when the window is destroyed, so users test it first.
QPointer<MainWindow>& main_window() {
    static QPointer<MainWindow> window;
    return window;
}

}  // namespace

// The lower bound is applied last and wins: a 1366 by 768 screen gives 1280 by 672, but 800 by 600
// gives 960 by 600, the window's minimum size, though that is wider than the screen.
QSize window_size(std::optional<QSize> screen) {
    if (!screen) return {1280, 820};
    return {std::max(std::min(screen->width() - 64, 1280), 960),
            std::max(std::min(screen->height() - 96, 820), 600)};
}

void quit() {
    backend::Backend::shutdown();
    QCoreApplication::quit();
}

MainWindow::MainWindow(std::unique_ptr<os::DialogService> dialogs,
                       std::unique_ptr<os::Notifier> notifier)
    : dialogs_(std::move(dialogs)), notifier_(std::move(notifier)) {
    setObjectName("main-window");
    setWindowTitle("Velmarin");
    setMinimumSize(960, 600);
    host_ = std::make_unique<ui_kit::Host>(this);
    if (!dialogs_) dialogs_ = os::qt_dialogs(this);
    QPointer<MainWindow> self(this);
    app_view::Services services;
    // Borrowed from the window, whose destructor resets the view before these members go.
    services.dialogs = dialogs_.get();
    services.notifier = notifier_.get();
    services.redraw = [self] {
        if (self) self->host_->request_render();
    };
    services.refresh_all = [] {
        for (QWidget* w : QApplication::topLevelWidgets()) w->update();
    };
    services.rebuild_menus = [] { velmarin::set_menus(); };
    services.notice = [self](ui_kit::NoticeKind kind, std::string message) {
        if (self && !QCoreApplication::closingDown())
            self->host_->push_notice(kind, std::move(message));
    };
    services.copy = [](std::string text) { ui_kit::copy_text(text); };
    view_ = std::make_unique<app_view::AppView>(std::move(services));
    host_->set_view([this] { return view_->render(); });
    setCentralWidget(host_->widget());

    auto* quit_action = new QAction(this);
    quit_action->setObjectName(kQuitAction);
    // The platform's Quit keys, and Ctrl+Q whatever the platform theme says (some have none).
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
    const QKeySequence ctrl_q(Qt::CTRL | Qt::Key_Q);
    if (!keys.contains(ctrl_q)) keys.prepend(ctrl_q);
    quit_action->setShortcuts(keys);
    quit_action->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(quit_action, &QAction::triggered, this, [] { quit(); });
    addAction(quit_action);
    // From here on the view's rebuild_menus service, which goes through the free set_menus(),
    // finds this window.
    main_window() = this;
    set_menus();
    host_->render_now();
}

MainWindow::~MainWindow() {
    // The tree's handlers refer to the view: the host goes first.
    takeCentralWidget();
    host_.reset();
    view_.reset();
}

void MainWindow::set_menus() {
    // Looked up by name, so the constructor must have created it first. The window owns it, not
    // the menu, so it survives the rebuild.
    auto* quit_action = findChild<QAction*>(kQuitAction);
    QMenuBar* bar = menuBar();
    bar->clear();
    // clear() keeps the menus themselves; the old one would linger beside the new.
    for (QMenu* old : bar->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    QMenu* menu = bar->addMenu(QStringLiteral("Velmarin"));
    menu->setObjectName("menu-velmarin");
    // Set again on each rebuild, so that a change of language reaches it.
    quit_action->setText(QString::fromStdString(translate("app.menu.quit")));
    menu->addAction(quit_action);
}

void set_menus() {
    if (main_window()) main_window()->set_menus();
}

std::unique_ptr<MainWindow> set_up(StartUp start_up) {
    // The kit's own widget texts come from the UI catalogue, in the language set so far; the look
    // then picks the faces of that language.
    hand_catalogue_to_kit();
    design::init();
    QCoreApplication::setApplicationName("Velmarin");
    QGuiApplication::setApplicationDisplayName("Velmarin");
    QGuiApplication::setDesktopFileName("velmarin");
    auto notifier = os::desktop_notifier([](const std::string& id) {
        VM_DEBUG("notification activated: {}", id);
        show_app();
    });
    // Must come before the window, whose constructor already renders the view once.
    if (start_up.backend) backend::Backend::install(std::move(start_up.backend));

    auto window = std::make_unique<MainWindow>(nullptr, std::move(notifier));
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = window_size(screen ? std::optional(screen->size()) : std::nullopt);
    window->resize(size);
    if (screen) {
        const QRect area = screen->geometry();
        window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    window->show();
    show_app();

    app_view::listen(window->view(), std::move(start_up.effects), window.get());
    listen_for_launches(std::move(start_up.launches));
    // Qt's own exit on the last close would bypass Backend::shutdown(), so it is turned off and
    // the signal leads to quit() instead.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp, [] { quit(); });
    return window;
}

// Applies the effects already queued, so the picture shows the state they lead to, then saves it
// as PNG; false when saving fails.
bool show_and_save(MainWindow& window, backend::EffectReceiver effects, const std::string& path) {
    while (auto effect = effects.try_receive()) window.view().handle_effect(std::move(*effect));
    window.host().render_now();
    // Layout requests and the first paint are posted events; a few rounds settle them.
    for (int round = 0; round < 4; ++round) QCoreApplication::processEvents();
    window.host().render_now();
    QCoreApplication::processEvents();
    return window.grab().save(QString::fromStdString(path), "PNG");
}

}  // namespace velmarin
