/*
 * Runs the back end's main task from start to end and checks which UI effects it sends, in what
 * order, and how it finishes. A test prepares a temporary home, queues messages and blocks until
 * the task returns, with a callback collecting the effects. Messages queued before the start are
 * handled only after the start-up effects, which makes the sequences predictable. Where the task
 * is meant to end the process itself, the run takes place in a child process. The last tests drive
 * the same task through api::App, which owns starting, stopping and passing on messages.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <csignal>
#include <fstream>
#include <future>
#include <thread>

#include "platform/base/src/log.h"
#include "platform/net/src/runtime.h"
#include "velmarin_desktop/src/api.h"
#include "velmarin_desktop/src/run_task.h"
#include "velmarin_desktop/tests/temp_home.h"
#include "velmarin_desktop/tests/test_env.h"

namespace velmarin_desktop::runtime {
namespace {

using testing_temp_dir::TempDir;

// Every UI effect the back end sent, from whichever thread.
struct Recorder {
    std::mutex mutex;
    std::vector<ui::UiEffect> effects;
    UiCallback callback() {
        // The callback holds a pointer to this recorder, so the recorder must outlive every task
        // that was given it.
        return std::make_shared<const std::function<void(ui::UiEffect)>>([this](ui::UiEffect e) {
            std::lock_guard lock(mutex);
            effects.push_back(std::move(e));
        });
    }
    // Returns a copy made under the lock, so a test can look at it while the back end is still
    // sending.
    std::vector<ui::UiEffect> taken() {
        std::lock_guard lock(mutex);
        return effects;
    }
};

// The completion handler refers to the local promise, which stays alive because this function
// waits for it. The exception pointer is ignored, so a task that ends by throwing counts simply as
// ended. Call it from the test's thread, not from one the runtime needs to finish the task.
void block_on(net::Runtime& rt, net::Task<void> task) {
    std::promise<void> done;
    net::asio::co_spawn(rt.io(), std::move(task), [&](std::exception_ptr) { done.set_value(); });
    done.get_future().wait();
}

// The user's directories under a temporary home, and no outside settings that the start reads.
struct Home : test_support::TempHome {
    // Stores these settings rows before the back end starts.
    void store(std::vector<velmarin_wallet::settings_db::Item> rows) {
        std::filesystem::create_directories(data());
        auto db = velmarin_wallet::settings_db::SettingsDb::start(data() / "settings.db",
                                                                  [](auto, auto) {});
        // A failed assertion here returns from this function only; the test that called it goes on
        // without the rows.
        ASSERT_TRUE(db);
        for (auto& row : rows) db->db.send(0, std::move(row));
        // The store is shut down before the back end starts, so the two do not work on the same
        // settings file at once.
        std::move(db->db).shutdown();
    }
};

// Reduces each effect to its position in the variant, which lets a whole sequence be compared as
// numbers.
std::vector<std::size_t> kinds(const std::vector<ui::UiEffect>& effects) {
    std::vector<std::size_t> k;
    for (const auto& e : effects) k.push_back(e.index());
    return k;
}

// These are positions of alternatives in ui::UiEffect, so reordering that variant means changing
// them too.
constexpr std::size_t kPages = 0;
constexpr std::size_t kLanguage = 1;
constexpr std::size_t kImage = 4;

// A model's first effects: the language, then once more after the settings, the seven built-in
// pictures, then the first view.
const std::vector<std::size_t> kStarted = {kLanguage, kLanguage, kImage, kImage, kImage,
                                           kImage,    kImage,    kImage, kImage, kPages};

TEST(RunLoop, DirectoriesThatCannotBeMadeShowOnlyTheFatalPage) {
    Home home;
    // A regular file stands where a parent directory is needed, so creating the data directory
    // below it must fail. The start then ends before any settings are read, which is why just one
    // language effect is expected.
    std::ofstream(home.dir.path() / "file") << "x";
    home.env.set("XDG_DATA_HOME", (home.dir.path() / "file" / "data").string());
    Recorder ui;
    net::Runtime rt;
    auto queue = net::make_channel<Msg>();
    block_on(rt, run(rt, ui.callback(), queue.first, std::move(queue.second)));
    const auto shown = ui.taken();
    ASSERT_EQ(kinds(shown), (std::vector<std::size_t>{kLanguage, kPages}));
    EXPECT_EQ(std::get<ui::effect::Language>(shown[0]).code, "en");
    const auto& pages = std::get<ui::effect::Pages>(shown[1]).pages;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(
        std::get<ui::page::FatalError>(pages[0]).text.starts_with("can't find work directories: "));
}

TEST(RunLoop, ASettingsFileThatCannotBeOpenedShowsOnlyTheFatalPage) {
    Home home;
    // A directory in the place of the database file makes opening it fail while the directories
    // around it can still be made.
    std::filesystem::create_directories(home.data() / "settings.db");
    Recorder ui;
    net::Runtime rt;
    auto queue = net::make_channel<Msg>();
    block_on(rt, run(rt, ui.callback(), queue.first, std::move(queue.second)));
    const auto shown = ui.taken();
    ASSERT_EQ(kinds(shown), (std::vector<std::size_t>{kLanguage, kPages}));
    const auto& text =
        std::get<ui::page::FatalError>(std::get<ui::effect::Pages>(shown[1]).pages.at(0)).text;
    EXPECT_TRUE(text.starts_with("can't open \"" + (home.data() / "settings.db").string() + "\": "))
        << text;
    // The work directories are created before the settings are opened, so the cache directory
    // exists despite the failure.
    EXPECT_TRUE(std::filesystem::is_directory(home.dir.path() / "cache" / "velmarin"));
}

TEST(RunLoop, StopEndsTheTaskAfterTheFirstViewAndTwoLanguages) {
    Home home;
    home.store({{{5}, {2, 'e', 'n'}}});
    Recorder ui;
    net::Runtime rt;
    auto queue = net::make_channel<Msg>();
    // Both messages wait before the task starts, yet the complete start-up sequence is still sent.
    // The failed write behind the stop must not be handled: it would add an error popup to the
    // terms page and cause another view.
    queue.first.send(msg::Stop{});
    queue.first.send(msg::SettingsDb{0, std::unexpected(velmarin_wallet::sqlite::Error{1, "x"})});
    block_on(rt, run(rt, ui.callback(), queue.first, std::move(queue.second)));
    const auto shown = ui.taken();
    ASSERT_EQ(kinds(shown), kStarted);
    EXPECT_EQ(std::get<ui::effect::Pages>(shown.back()).pages, ui::Pages{ui::page::Terms{}});
}

// Each failed settings write adds an error popup, so every view taken differs from the last.
TEST(RunLoop, ABurstIsViewedEveryHundredAndOneMessagesAndAtItsEnd) {
    Home home;
    home.store({{{0}, {}}});
    net::Runtime rt;
    auto queue = net::make_channel<Msg>();
    // All 250 are queued before the task runs, so it finds them as one burst. Views are expected
    // after 101 and 202 messages, and the remaining 48 end the burst at 250. The leading 0 is the
    // first view, before any of them.
    for (int k = 0; k < 250; ++k) {
        queue.first.send(
            msg::SettingsDb{0, std::unexpected(velmarin_wallet::sqlite::Error{13, "full"})});
    }
    std::vector<std::size_t> errors_per_view;
    auto sender = queue.first;
    auto callback = std::make_shared<const std::function<void(ui::UiEffect)>>(
        [&errors_per_view, sender](ui::UiEffect e) {
            const auto* pages = std::get_if<ui::effect::Pages>(&e);
            if (pages == nullptr) return;
            // One page is the base view; the others are the error popups.
            errors_per_view.push_back(pages->pages.size() - 1);
            // If the unchanged view were sent after all, a second 250 would be recorded here and
            // the final comparison would fail.
            if (errors_per_view.back() == 250) {
                // Once the burst is seen: a message that changes nothing, alone in the queue, is
                // viewed and sends nothing; the stop comes after it has been handled.
                sender.send(msg::SettingsDb{0, {}});
                // The wait happens on a separate thread so that the callback returns at once and
                // the task can go on. The sender is copied into the thread, which may outlive this
                // call.
                std::thread([sender] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    sender.send(msg::Stop{});
                }).detach();
            }
        });
    block_on(rt, run(rt, callback, queue.first, std::move(queue.second)));
    EXPECT_EQ(errors_per_view, (std::vector<std::size_t>{0, 101, 202, 250}));
}

TEST(RunLoopDeathTest, ATerminationSignalExitsWithoutHandlingWhatIsQueued) {
    // This style starts the test program afresh for the child instead of continuing after a plain
    // fork, which matters because the runtime starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Home home;
    home.store({{{0}, {}}});
    // Both the exit code and the text on standard error must match, which is why the child logs to
    // stderr at debug level. The pattern repeats the log line's exact spelling, so the two have to
    // change together.
    EXPECT_EXIT(
        {
            base::log::set_sink(std::make_shared<base::log::StderrSink>(base::log::Level::Debug));
            net::Runtime rt;
            auto queue = net::make_channel<Msg>();
            queue.first.send(msg::TermSignal{0});
            for (int k = 0; k < 5; ++k) {
                queue.first.send(
                    msg::SettingsDb{0, std::unexpected(velmarin_wallet::sqlite::Error{13, "x"})});
            }
            auto callback =
                std::make_shared<const std::function<void(ui::UiEffect)>>([](ui::UiEffect e) {
                    const auto* pages = std::get_if<ui::effect::Pages>(&e);
                    // More than one page means that a queued failure was handled and became a
                    // popup. Aborting then ends the child by a signal, which fails the expected
                    // exit with code 0.
                    if (pages != nullptr && pages->pages.size() > 1) std::abort();
                });
            block_on(rt, run(rt, callback, queue.first, std::move(queue.second)));
            std::abort();  // never here: the run task ends the process
        },
        ::testing::ExitedWithCode(0), "settings and kv_man stopped succesfully");
}

TEST(RunLoopDeathTest, SigintEndsTheProcessWithZeroAfterTheStores) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Home home;
    EXPECT_EXIT(
        {
            base::log::set_sink(std::make_shared<base::log::StderrSink>(base::log::Level::Debug));
            net::Runtime rt;
            auto queue = net::make_channel<Msg>();
            // Once the first view is out, the watcher is in place.
            auto callback =
                std::make_shared<const std::function<void(ui::UiEffect)>>([](ui::UiEffect e) {
                    if (std::holds_alternative<ui::effect::Pages>(e)) {
                        // The signal is sent from another thread after a pause, leaving the task
                        // free to run meanwhile. Without a watcher in place, SIGINT's default
                        // action would kill the child and no exit code 0 would be seen.
                        std::thread([] {
                            std::this_thread::sleep_for(std::chrono::milliseconds(300));
                            ::kill(::getpid(), SIGINT);
                        }).detach();
                    }
                });
            block_on(rt, run(rt, callback, queue.first, std::move(queue.second)));
            std::abort();
        },
        ::testing::ExitedWithCode(0), "settings and kv_man stopped succesfully");
}

// The rejection is queued up front and nothing is stored in the settings. The task has to end the
// process itself: if it returned, the abort after it would fail the test.
TEST(RunLoopDeathTest, RejectingTheTermsExitsAfterTheUpdate) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Home home;
    EXPECT_EXIT(
        {
            base::log::set_sink(std::make_shared<base::log::StderrSink>(base::log::Level::Debug));
            net::Runtime rt;
            auto queue = net::make_channel<Msg>();
            queue.first.send(msg::Ui{ui::msg::Terms{ui::UiMsgTerms::Reject}});
            auto callback =
                std::make_shared<const std::function<void(ui::UiEffect)>>([](ui::UiEffect) {});
            block_on(rt, run(rt, callback, queue.first, std::move(queue.second)));
            std::abort();
        },
        ::testing::ExitedWithCode(0), "settings and kv_man stopped succesfully");
}

// With no task to wait for, stop must complete by itself, and repeating it changes nothing.
// Otherwise block_on would hang.
TEST(App, StopWithoutARunTaskReturnsAtOnce) {
    net::Runtime rt;
    api::App app;
    block_on(rt, app.stop());
    block_on(rt, app.stop());
}

TEST(App, AfterAFatalStartUpMessagesAreDroppedWithALogLine) {
    Home home;
    std::filesystem::create_directories(home.data() / "settings.db");
    net::Runtime rt;
    Recorder ui;
    api::App app;
    block_on(rt, app.start(rt, ui.callback()));
    // The task ends on its own; wait until the UI has seen its page.
    for (int k = 0; k < 500 && ui.taken().size() < 2; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(ui.taken().size(), 2u);
    // The page is sent before the task has ended, so this pause gives its queue time to close. The
    // log capture starts afterwards and so sees only what update writes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    base::log::ScopedCapture capture;
    app.update(ui::msg::ErrorPopup{ui::UiErrorPopup::Ok});
    EXPECT_NE(capture.sink().text().find("ui_sender is closed"), std::string::npos);
    block_on(rt, app.stop());
    block_on(rt, app.stop());
}

TEST(App, StartingAgainStopsTheRunningTaskFirst) {
    Home home;
    net::Runtime rt;
    Recorder first;
    Recorder second;
    api::App app;
    block_on(rt, app.start(rt, first.callback()));
    // The second start has to wait for the first task to finish, so the two never share the
    // settings file.
    block_on(rt, app.start(rt, second.callback()));
    // The first task has ended before the second began: it sent its first effects and no more.
    EXPECT_EQ(kinds(first.taken()), kStarted);
    // The return of start does not mean that all first effects are out. Stopping first makes the
    // task finish, and a stop is handled only after the first view, so the sequence is complete
    // when it is read.
    block_on(rt, app.stop());
    EXPECT_EQ(kinds(second.taken()), kStarted);
}

// A message before any start ends the process, unlike one sent after the task has ended, which is
// only logged and dropped.
TEST(AppDeathTest, UpdateBeforeStartIsABug) {
    api::App app;
    EXPECT_DEATH(app.update(ui::msg::ErrorPopup{ui::UiErrorPopup::Ok}),
                 "start must be called first");
}

}  // namespace
}  // namespace velmarin_desktop::runtime
