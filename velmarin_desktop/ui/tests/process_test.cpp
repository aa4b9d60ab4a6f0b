// The built program, started as its own process offscreen under a temporary home: the preview
// list, a normal start and its end on SIGTERM, and a later launch that hands over its link.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <thread>

#include "shell_support.h"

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

// Starts the program with the current environment plus `extra` (NAME=value), its standard output
// and error going to files in `dir`.
Child spawn(const std::filesystem::path& dir, const std::string& name,
            std::vector<std::string> args, std::vector<std::string> extra) {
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
    std::vector<char*> envp, argv{const_cast<char*>(kProgram)};
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&child.pid, kProgram, &files, nullptr, argv.data(), envp.data()), 0);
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
    EXPECT_NE(read_text(failed.err).find("can't save the preview to " + missing),
              std::string::npos)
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

    const Child second = spawn(home.dir.path(), "second",
                               {"darureduzavuv://login/?request_id=abc"}, {});
    EXPECT_EQ(wait_for(second), 0);
    EXPECT_NE(read_text(second.err).find(
                  "the app is running already, it has the link of this launch"),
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

}  // namespace
}  // namespace velmarin
