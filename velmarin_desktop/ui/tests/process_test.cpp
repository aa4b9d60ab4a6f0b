// The built program, started as its own process offscreen under a temporary home: the preview
// list, a normal start and its end on SIGTERM, a later launch that hands over its link, and the
// terms rejected (the end of the process) or accepted for good.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <chrono>
#include <thread>

#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/ui/src/shell.h"
#include "velmarin_desktop/ui/tests/shell_support.h"

extern char** environ;

namespace velmarin {
namespace {

using namespace std::chrono_literals;
using test_support::Home;
using velmarin_desktop::test_support::read_text;

constexpr const char* kProgram = "bin/velmarin";

struct Child {
    pid_t pid = -1;
    std::filesystem::path out, err;
};

// Starts the program (or `program`) with the current environment plus `extra` (NAME=value), its
// standard output and error going to files in `dir`.
Child spawn(const std::filesystem::path& dir, const std::string& name,
            std::vector<std::string> args, std::vector<std::string> extra,
            const char* program = kProgram) {
    Child child{-1, dir / (name + ".out"), dir / (name + ".err")};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&files, 2, child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (auto& e : extra) env.push_back(std::move(e));
    std::vector<char*> envp, argv{const_cast<char*>(program)};
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&child.pid, program, &files, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&files);
    return child;
}

// The exit status, or -1 when it did not end within `within` (it is then killed).
int wait_for(const Child& child, std::chrono::milliseconds within = 20s) {
    const auto until = std::chrono::steady_clock::now() + within;
    int status = 0;
    while (::waitpid(child.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(child.pid, SIGKILL);
            ::waitpid(child.pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(5ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// Waits until `path` holds `part`.
bool wait_for_text(const std::filesystem::path& path, std::string_view part,
                   std::chrono::milliseconds within = 20s) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
        if (read_text(path).find(part) != std::string::npos) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(Program, ListsThePreviewsWithoutADisplay) {
    Home home;
    home.env.unset("DISPLAY").unset("WAYLAND_DISPLAY").unset("QT_QPA_PLATFORM");
    const Child child = spawn(home.dir.path(), "list", {}, {"VELMARIN_PREVIEW= list\t"});
    ASSERT_EQ(wait_for(child), 0) << read_text(child.err);
    const std::string out = read_text(child.out);
    EXPECT_TRUE(out.starts_with("terms\nfirst-launch\n")) << out;
    EXPECT_TRUE(out.ends_with("settings-about\nsettings-electrum\n")) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 51);
}

TEST(Program, SavesAPreviewScreenshotAndEnds) {
    Home home;
    const std::filesystem::path shot = home.dir.path() / "wallet-de.png";
    const Child saved = spawn(home.dir.path(), "shot", {},
                              {"VELMARIN_PREVIEW=wallet", "VELMARIN_PREVIEW_LANG=de",
                               "VELMARIN_PREVIEW_SHOT=" + shot.string()});
    ASSERT_EQ(wait_for(saved), 0) << read_text(saved.err);
    QImage image(QString::fromStdString(shot.string()), "PNG");
    ASSERT_FALSE(image.isNull()) << "no PNG at " << shot;
    EXPECT_GE(image.width(), 960);
    EXPECT_GE(image.height(), 600);
    EXPECT_GT(image.pixelColor(image.width() / 2, image.height() / 2).alpha(), 0)
        << "the window was drawn";

    // A folder that does not exist: a clear message and a failure status.
    const std::string missing = (home.dir.path() / "no-such-folder" / "x.png").string();
    const Child failed = spawn(home.dir.path(), "no-shot", {},
                               {"VELMARIN_PREVIEW=wallet", "VELMARIN_PREVIEW_SHOT=" + missing});
    EXPECT_EQ(wait_for(failed), 1);
    EXPECT_NE(read_text(failed.err).find("can't save the preview to " + missing), std::string::npos)
        << read_text(failed.err);
}

TEST(Program, RunsAsTheSingleInstanceUntilSigterm) {
    Home home;
    home.env.set("QT_QPA_PLATFORM", "offscreen").set("VELMARIN_LOG", "debug");
    const Child primary =
        spawn(home.dir.path(), "primary", {"darureduzavuv://login/?request_id=first"}, {});
    const auto log = home.data() / "logs" / "velmarin.log";
    ASSERT_TRUE(wait_for_text(log, "started, version 0.1.0, commit ")) << read_text(primary.err);
    EXPECT_NE(read_text(log).find(", platform linux/"), std::string::npos) << read_text(log);
    for (int i = 0; i < 4000 && !std::filesystem::exists(home.data() / "instance.sock"); ++i) {
        std::this_thread::sleep_for(5ms);
    }

    const Child second =
        spawn(home.dir.path(), "second", {"darureduzavuv://login/?request_id=abc"}, {});
    EXPECT_EQ(wait_for(second), 0);
    EXPECT_NE(
        read_text(second.err).find("the app is running already, it has the link of this launch"),
        std::string::npos)
        << read_text(second.err);
    EXPECT_TRUE(wait_for_text(log, "app link: Login request abc")) << read_text(log);
    // The command-line link reached the model once, before the later launch's.
    const std::string lines = read_text(log);
    const auto first = lines.find("app link: Login request first");
    ASSERT_NE(first, std::string::npos) << lines;
    EXPECT_LT(first, lines.find("app link: Login request abc"));
    EXPECT_EQ(lines.find("app link: Login request first", first + 1), std::string::npos);

    ::kill(primary.pid, SIGTERM);
    EXPECT_EQ(wait_for(primary), 0) << read_text(primary.err);
    EXPECT_NE(read_text(log).find("settings and kv_man stopped succesfully"), std::string::npos)
        << read_text(log);
}

// --- The terms, in a process of their own ----------------------------------------------------

// The real back end and window of this process, driven as the user would: run as a child of the
// tests below (VELMARIN_TERMS_CHILD names what it does), since a rejection ends the process.
constexpr const char* kTermsChild = "VELMARIN_TERMS_CHILD";

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds within = 20s) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (!done() && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(2ms);
    }
    return done();
}

TEST(TermsChild, DoesWhatItsParentAsks) {
    const char* what = std::getenv(kTermsChild);
    if (!what) GTEST_SKIP() << "run by the terms tests only";
    testing_ui::app();
    auto started = backend::Backend::start();
    auto window = set_up(StartUp{std::move(started.backend), std::move(started.effects),
                                 net::make_channel<LaunchItem>().second});
    auto shown = [&window](const char* id) {
        return testing_ui::find(window.get(), id) != nullptr;
    };
    const std::string_view mode = what;
    if (mode == "restarted") {
        ASSERT_TRUE(spin_until([&] { return shown("first-launch-create"); }));
        EXPECT_FALSE(shown("terms-accept"));
    } else {
        ASSERT_TRUE(spin_until([&] { return shown("terms-accept"); }));
        testing_ui::click(
            testing_ui::find(window.get(), mode == "reject" ? "terms-reject" : "terms-accept"));
        if (mode == "reject") {
            // The core ends the process; reaching the end of the wait is the failure.
            spin_until([] { return false; });
            std::_Exit(3);
        }
        ASSERT_TRUE(spin_until([&] { return shown("first-launch-create"); }));
    }
    window.reset();
    backend::Backend::shutdown();
}

Child terms_child(const Home& home, const std::string& mode) {
    return spawn(home.dir.path(), "terms-" + mode, {"--gtest_filter=TermsChild.*"},
                 {std::string(kTermsChild) + "=" + mode, "QT_QPA_PLATFORM=offscreen"},
                 "bin/velmarin_ui_tests");
}

TEST(Program, RejectingTheTermsEndsItWithExitCodeZero) {
    Home home;
    const Child child = terms_child(home, "reject");
    EXPECT_EQ(wait_for(child), 0) << read_text(child.out) << read_text(child.err);
}

TEST(Program, AcceptedTermsLeadToTheWelcomeScreenAndAreRememberedAfterARestart) {
    Home home;
    const Child accepted = terms_child(home, "accept");
    ASSERT_EQ(wait_for(accepted), 0) << read_text(accepted.out) << read_text(accepted.err);
    const Child restarted = terms_child(home, "restarted");
    EXPECT_EQ(wait_for(restarted), 0) << read_text(restarted.out) << read_text(restarted.err);
}

}  // namespace
}  // namespace velmarin
