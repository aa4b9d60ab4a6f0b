// Process entry, launch links, the back-end bridge and the window: the argument scan, the role
// of the process with a real rendezvous, the bridge over a real back end, and quitting.
#include "velmarin_desktop/ui/src/shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <QAction>
#include <QFileOpenEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <thread>

#include "platform/base/src/log.h"
#include "platform/ui_kit/src/kit_texts.h"
#include "platform/ui_kit/src/qt/kit_translator.h"
#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/ui/src/entry.h"
#include "velmarin_desktop/ui/tests/shell_support.h"

namespace velmarin {
namespace {

namespace ui = velmarin_desktop::ui;
using namespace std::chrono_literals;
using test_support::Home;
using test_support::ScopedEnv;
using test_support::Sent;

// --- Launch links ------------------------------------------------------------------------

TEST(FindLink, TheFirstArgumentWithTheSchemeBeforeItsFirstColon) {
    // The scheme matches, but the lone byte C3 starts a UTF-8 sequence that does not go on. Such
    // an argument is passed over, and the scan continues to a later valid link.
    const std::string bad_utf8 = "darureduzavuv:\xC3";
    // The scheme is compared without regard to case, and the link is returned in the spelling it
    // came in. The first argument is the program itself, so it is skipped even if it looks like a
    // link.
    const struct {
        std::vector<std::string_view> args;
        std::optional<std::string> link;
    } cases[] = {
        {{"velmarin", "DARUREDUZAVUV:x"}, "DARUREDUZAVUV:x"},
        {{"velmarin", "DaRuReDuZaVuV://login/?request_id=1"},
         "DaRuReDuZaVuV://login/?request_id=1"},
        {{"velmarin", "abc:darureduzavuv:x"}, std::nullopt},  // its first ':' is at index 3
        {{"velmarin", "xdarureduzavuv:x"}, std::nullopt},     // a longer scheme
        {{"velmarin", "darureduzavuv"}, std::nullopt},        // no colon
        {{"velmarin", "--verbose", "darureduzavuv:a", "darureduzavuv:b"}, "darureduzavuv:a"},
        {{"darureduzavuv:self"}, std::nullopt},  // the program's own path
        {{"velmarin", bad_utf8, "darureduzavuv:ok"}, "darureduzavuv:ok"},
        {{"velmarin"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The label is the first real argument, or the program's name in the cases where there is
        // no other.
        EXPECT_EQ(find_link(c.args), c.link) << (c.args.size() > 1 ? c.args[1] : c.args[0]);
    }
}

TEST(LaunchTask, EachLaunchActivatesFirstAndOnlyLinksReachTheModel) {
    testing_ui::app();
    // The tap set below replaces the one of this recorder, whose own list therefore stays empty.
    // It is still needed, because its destructor puts back the tap that was set before the test.
    Sent sent;
    std::vector<std::string> order;
    backend::Backend::set_tap(
        [&](const ui::UiMsg& m) { order.push_back("link " + std::get<ui::msg::AppLink>(m).url); });
    // A launch item is an optional link. The channel is the one road for both sources here, the
    // system's open-URL events and a later launch.
    auto [sender, receiver] = net::make_channel<LaunchItem>();
    listen_for_launches(std::move(receiver), [&] { order.push_back("show"); });
    OpenUrlHandler handler(sender);
    QObject target;
    target.installEventFilter(&handler);
    // The https address is passed on too: the handler does not filter by scheme, and the model
    // gets what the system delivered.
    for (const char* url : {"darureduzavuv:1", "darureduzavuv:2", "https://example.org/3"}) {
        QFileOpenEvent event{QUrl(QString::fromLatin1(url))};
        QCoreApplication::sendEvent(&target, &event);
    }
    // An empty item activates the window and sends nothing, which accounts for the last "show"
    // without a link after it.
    sender.send(std::nullopt);  // a later launch without a link
    // The queued items are handled while the event loop runs, so the order is compared after it
    // has settled.
    testing_ui::settle();
    EXPECT_EQ(order, (std::vector<std::string>{"show", "link darureduzavuv:1", "show",
                                               "link darureduzavuv:2", "show",
                                               "link https://example.org/3", "show"}));
}

// --- Role of the process -------------------------------------------------------------------

TEST(Role, WithoutDirectoriesTheStartGoesOnWithoutAGuard) {
    auto [sender, receiver] = net::make_channel<LaunchItem>();
    // Stands for a system where the project directories could not be found. The error goes into
    // role as a value, and role turns it into the second half of its message.
    const std::expected<velmarin_desktop::dirs::Dirs, velmarin_desktop::dirs::Error> none =
        std::unexpected(velmarin_desktop::dirs::Error{});
    const Role r = role(none, std::nullopt, sender);
    // Failure is the outcome that lets the app start anyway, unlike Unreachable in the last of
    // these tests, which stops it.
    ASSERT_TRUE(std::holds_alternative<role_outcome::Failure>(r));
    EXPECT_EQ(std::get<role_outcome::Failure>(r).message,
              "no directories to find a running app with: can't find project dirs");
}

TEST(Role, ARendezvousThatFailsLetsTheStartGoOnWithoutAGuard) {
    Home home;
    const auto dirs = velmarin_desktop::dirs::get_project_dirs();
    ASSERT_TRUE(dirs);
    // A directory where the lock file should be: it cannot be opened for writing.
    std::filesystem::create_directories(
        velmarin_desktop::instance::Rendezvous::create(*dirs).lock_path);
    auto [sender, receiver] = net::make_channel<LaunchItem>();
    const Role r = role(dirs, std::nullopt, sender);
    ASSERT_TRUE(std::holds_alternative<role_outcome::Failure>(r));
    EXPECT_TRUE(
        std::get<role_outcome::Failure>(r).message.starts_with("finding a running app failed: "))
        << std::get<role_outcome::Failure>(r).message;
}

TEST(Role, ALaterLaunchHandsItsLinkToTheRunningInstance) {
    Home home;
    const auto dirs = velmarin_desktop::dirs::get_project_dirs();
    ASSERT_TRUE(dirs);
    auto [first_sender, first_receiver] = net::make_channel<LaunchItem>();
    // This plays the running app. It has to stay alive while the second call runs, or that call
    // would find no instance and become the primary one itself.
    Role first = role(dirs, std::nullopt, first_sender);
    ASSERT_TRUE(std::holds_alternative<role_outcome::Primary>(first));
    auto [second_sender, second_receiver] = net::make_channel<LaunchItem>();
    const Role second = role(dirs, "darureduzavuv://login/?request_id=7", second_sender);
    EXPECT_TRUE(std::holds_alternative<role_outcome::Secondary>(second));
    // The link given to the second call comes out of the first one's channel. The receive blocks
    // until it is there, so no waiting time has to be guessed.
    EXPECT_EQ(first_receiver.receive_blocking(), LaunchItem("darureduzavuv://login/?request_id=7"));
}

TEST(Role, AnInstanceThatHoldsTheLockButDoesNotAnswerStopsThisOne) {
    Home home;
    const auto dirs = velmarin_desktop::dirs::get_project_dirs();
    ASSERT_TRUE(dirs);
    const auto lock = velmarin_desktop::instance::Rendezvous::create(*dirs).lock_path;
    // A lock taken with flock belongs to the open file and not to the process. Holding it through
    // a descriptor of our own therefore shuts out role, although both run in this one process.
    const int holder = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // LOCK_NB makes a lock that is already taken fail at once, where a plain LOCK_EX would hang
    // the test.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    auto [sender, receiver] = net::make_channel<LaunchItem>();
    const Role r = role(dirs, std::nullopt, sender, 100ms);
    ::close(holder);
    // Nobody listens behind the lock, so the link cannot be handed over. The result must differ
    // from Failure, since starting here would give two instances over the same data.
    ASSERT_TRUE(std::holds_alternative<role_outcome::Unreachable>(r));
    EXPECT_TRUE(std::get<role_outcome::Unreachable>(r).message.starts_with(
        "another Velmarin is running but does not answer: can't connect to "))
        << std::get<role_outcome::Unreachable>(r).message;
}

// --- Back-end bridge -------------------------------------------------------------------------

std::size_t count(const std::string& text, std::string_view part) {
    // The search goes on one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Waits (boundedly) for the back end's first page stack.
ui::Pages first_stack(backend::EffectReceiver& effects) {
    // Skips effects of other kinds and looks at 20 of them at most. If the channel closes or no
    // stack is among them, the result is an empty stack, which the caller's comparison reports as
    // a failure.
    for (int i = 0; i < 20; ++i) {
        auto effect = effects.receive_blocking();
        if (!effect) break;
        if (auto* pages = std::get_if<ui::effect::Pages>(&*effect)) return pages->pages;
    }
    return {};
}

TEST(Bridge, WithoutABackEndEveryMessageIsLoggedAndDropped) {
    base::log::ScopedCapture capture;
    backend::Backend::send(ui::msg::AppLink{"darureduzavuv:x"});
    EXPECT_NE(capture.sink().text().find(
                  "no wallet backend (preview), ignoring AppLink { url: \"darureduzavuv:x\" }"),
              std::string::npos)
        << capture.sink().text();
}

TEST(Bridge, AnEffectWithNoOneToReceiveItIsDroppedWithADebugLine) {
    auto [sender, receiver] = net::make_channel<ui::UiEffect>();
    // The sink owns the sending end. The next line moves the receiver into an inner scope, whose
    // end destroys it and closes the channel under the sink.
    auto sink = backend::effect_sink(std::move(sender));
    { auto gone = std::move(receiver); }
    base::log::ScopedCapture capture;
    sink(ui::effect::SavedTo{"/x"});
    EXPECT_NE(capture.sink().text().find("ui effect receiver is closed"), std::string::npos);
}

TEST(Bridge, StartsTheCoreAndStopsItOnceForQuitAndTheLastWindow) {
    testing_ui::app();
    Home home;
    // Fixes the language, because the menu's text is compared in English further down.
    velmarin_desktop::ScopedLanguage keep("en");
    base::log::ScopedCapture capture;
    auto started = backend::Backend::start();
    // The home is new, so no terms have been accepted and the core opens with them. This read
    // takes the stack out of the channel before the window gets the receiver.
    EXPECT_EQ(first_stack(started.effects), ui::Pages{ui::page::Terms{}});
    auto window = set_up(StartUp{std::move(started.backend), std::move(started.effects),
                                 net::make_channel<LaunchItem>().second});
    EXPECT_TRUE(backend::Backend::present());
    EXPECT_EQ(window->windowTitle(), "Velmarin");
    EXPECT_EQ(window->minimumSize(), QSize(960, 600));

    // With a back end the core sets the language itself: the view only rebuilds the menu.
    QPointer<QMenu> before = window->menuBar()->findChild<QMenu*>("menu-velmarin");
    ASSERT_TRUE(before);
    window->view().handle_effect(ui::effect::Language{"de"});
    // The effect named German but the app's language did not move, which is why the rebuilt menu
    // still reads "Quit Velmarin" below.
    EXPECT_EQ(velmarin_desktop::current_language(), "en");
    QMenu* after = window->menuBar()->findChild<QMenu*>("menu-velmarin");
    ASSERT_NE(after, nullptr);
    // A QPointer becomes null when its object is destroyed. Comparing addresses would not do,
    // since a new menu may be placed where the old one was.
    EXPECT_FALSE(before) << "the menu was built again";
    ASSERT_EQ(after->actions().size(), 1);
    QAction* quit_item = after->actions().front();
    EXPECT_EQ(quit_item->objectName(), kQuitAction);
    EXPECT_EQ(quit_item->text(), "Quit Velmarin");
    EXPECT_TRUE(quit_item->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Q)));
    EXPECT_EQ(quit_item->shortcutContext(), Qt::ApplicationShortcut);

    // Ctrl+Q, then the last window closing: the core stops once.
    QApplication::setActiveWindow(window.get());
    // The shortcut is valid for the whole application, but Qt matches it just while one of the
    // application's windows is active, so the window was activated first.
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(backend::Backend::present());
    window->close();
    testing_ui::settle();
    // The third request to stop, after the shortcut and the closed window. The log line counted
    // next must have appeared for the first of them alone.
    backend::Backend::shutdown();
    EXPECT_EQ(count(capture.sink().text(), "settings and kv_man stopped succesfully"), 1u);

    // Remembers where the log ends now, so the search below covers only what is written after the
    // shutdown.
    const std::size_t seen = capture.sink().text().size();
    backend::Backend::send(ui::msg::ErrorPopup{ui::UiErrorPopup::Ok});
    EXPECT_NE(capture.sink().text().substr(seen).find(
                  "no wallet backend (preview), ignoring ErrorPopup(Ok)"),
              std::string::npos)
        << "after shutdown a message is dropped as in preview";
}

TEST(Notifications, WithoutADesktopServiceTheyAreDroppedWithADebugLine) {
    testing_ui::app();
    ScopedEnv env;
    // The path leads to no socket, so the connection fails even on a desktop that does have a
    // notification service.
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    auto notifier = os::desktop_notifier([](const std::string&) {});
    base::log::ScopedCapture capture;
    notifier->show("tx-1", "Received", "+1 LBTC");
    EXPECT_NE(capture.sink().text().find("no notification service, dropping the notification tx-1"),
              std::string::npos)
        << capture.sink().text();
}

// --- Window -------------------------------------------------------------------------------

TEST(WindowSize, FollowsThePrimaryScreenWithinItsBounds) {
    // The sizes fit the screen less 64 in width and 96 in height, held within 960 to 1280 and 600
    // to 820. For 1440 by 900 that is 1376, cut to 1280, and 804. For 1000 by 690 it is 936 and
    // 594, both raised to the minimum. Without a screen the window gets the upper bounds.
    const struct {
        std::optional<QSize> screen;
        QSize window;
    } cases[] = {
        {QSize(1440, 900), QSize(1280, 804)}, {QSize(1280, 800), QSize(1216, 704)},
        {QSize(1024, 640), QSize(960, 600)},  {QSize(2560, 1440), QSize(1280, 820)},
        {QSize(800, 600), QSize(960, 600)},   {QSize(1000, 690), QSize(960, 600)},
        {std::nullopt, QSize(1280, 820)},
    };
    for (const auto& c : cases) EXPECT_EQ(window_size(c.screen), c.window);
}

TEST(Window, HandsTheCatalogueToTheKitAndItFollowsEachLanguage) {
    testing_ui::app();
    // As if the kit had never been given the catalogue: it knows no German of its own.
    const ui_kit::texts::Extension previous = ui_kit::texts::set_extension(nullptr);
    // The kit starts in English, so the German texts checked below can come only from what set_up
    // does.
    ui_kit::qt::set_language("en");
    velmarin_desktop::ScopedLanguage german("de");
    // There is no back end here, so the view has to apply a language effect itself, unlike in the
    // bridge test above.
    auto window = set_up(StartUp{nullptr, net::make_channel<ui::UiEffect>().second,
                                 net::make_channel<LaunchItem>().second});
    QLineEdit line;
    EXPECT_EQ(ui_kit::texts::month_name(3), "März");
    // These are the entries of Qt's own context menu for a text field, so the translation has to
    // reach Qt's built-in texts as well as the kit's.
    EXPECT_EQ(testing_ui::context_menu_items(line, 2), "Rückgängig, Wiederholen");
    window->view().handle_effect(ui::effect::Language{"fr"});
    testing_ui::settle();
    EXPECT_EQ(testing_ui::context_menu_items(line, 2), "Annuler, Rétablir");
    EXPECT_EQ(ui_kit::texts::language(), "fr");
    // The kit's language and its catalogue are shared by the whole process. Both are set back here
    // so that later tests do not start in French or without their texts.
    window->view().handle_effect(ui::effect::Language{"en"});
    ui_kit::texts::set_extension(previous);
}

TEST(Window, InPreviewQuitEndsWithoutABackEnd) {
    testing_ui::app();
    Sent sent;
    auto window = std::make_unique<MainWindow>();
    EXPECT_FALSE(backend::Backend::present());
    // Quit must work with nothing to stop: the action runs without a back end and, as the recorder
    // shows, sends no message to one.
    window->findChild<QAction*>(kQuitAction)->trigger();
    EXPECT_FALSE(backend::Backend::present());
    EXPECT_TRUE(sent.messages.empty());
}

}  // namespace
}  // namespace velmarin
