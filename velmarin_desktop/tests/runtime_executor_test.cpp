/*
 * Checks how effects requested by the model are carried out: proposing free file names, replacing
 * files, reading and writing the user's own files, and dispatching whole effect lists. The first
 * tests call the file functions directly on a temporary directory. The later ones hand lists to
 * process_effects through a fixture that joins a runtime, a message queue and a recording UI
 * callback. Results then come back by different routes: UI effects through the callback, answers
 * as queued messages, and failed background writes only as log text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "platform/base/src/file.h"
#include "platform/base/src/log.h"
#include "platform/net/src/runtime.h"
#include "velmarin_desktop/src/runtime.h"
#include "velmarin_desktop/tests/test_env.h"

namespace velmarin_desktop::runtime {
namespace {

namespace effect = model::effect;
using testing_temp_dir::TempDir;

// The temporary stream is destroyed at the end of the statement, so the file is closed and its one
// byte written before this returns. An existing file is cut to that byte.
void touch(const std::filesystem::path& path) {
    std::ofstream(path) << "x";
}

// Numbering starts at 2 and goes before the extension: with history.csv and history-2.csv present,
// the answer is history-3.csv. A name without an extension gets the number at its end, and a name
// that is free comes back unchanged.
TEST(FreeFileName, ProposesTheFirstFreeNumberedName) {
    TempDir dir;
    touch(dir.path() / "history.csv");
    touch(dir.path() / "history-2.csv");
    touch(dir.path() / "export");
    struct Case {
        const char* name;
        const char* proposed;
    };
    const Case cases[] = {
        {"history.csv", "history-3.csv"},
        {"export", "export-2"},
        {"free.json", "free.json"},
        {"archive.tar.gz", "archive.tar.gz"},
    };
    for (const Case& c : cases) EXPECT_EQ(free_file_name(dir.path(), c.name), c.proposed);
}

TEST(FreeFileName, AllNamesTakenGivesTheNameBack) {
    TempDir dir;
    touch(dir.path() / "w.db");
    // Together with w.db this takes 1000 names, up to w-1000.db. The search gives up there and
    // returns the original, so a caller can't read the result as proof that the name is free.
    for (int i = 2; i <= 1000; ++i) touch(dir.path() / ("w-" + std::to_string(i) + ".db"));
    EXPECT_EQ(free_file_name(dir.path(), "w.db"), "w.db");
}

TEST(WriteFile, CreatesTheDirectoryAndReplacesTheFileWhole) {
    TempDir dir;
    const auto path = dir.path() / "a" / "b" / "assets.json";
    ASSERT_TRUE(write_file(path, base::Bytes{1, 2, 3}));
    // The second content is shorter on purpose: overwriting the three bytes in place without
    // truncating would leave 4, 2, 3.
    ASSERT_TRUE(write_file(path, base::Bytes{4}));
    EXPECT_EQ(base::read_file(path), base::Bytes{4});
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

TEST(WriteFile, AFailureLeavesThePreviousFile) {
    TempDir dir;
    const auto path = dir.path() / "keep.json";
    ASSERT_TRUE(write_file(path, base::Bytes{7}));
    ::chmod(dir.path().c_str(), 0500);
    // With mode 0500 the directory accepts no new entries, so a write that needs a temporary file
    // beside the target can't start. The mode is put back before any check, since the later steps
    // and the removal of the directory need it.
    const auto failed = write_file(path, base::Bytes{8});
    ::chmod(dir.path().c_str(), 0700);
    // Root is not held back by permission bits, so under root the write may succeed. The byte
    // comparison below therefore follows the actual result instead of assuming a failure.
    if (::geteuid() != 0) {
        EXPECT_FALSE(failed);
    }
    EXPECT_EQ(base::read_file(path), failed ? base::Bytes{8} : base::Bytes{7});
    // A parent that is a regular file cannot be made.
    touch(dir.path() / "plain");
    EXPECT_FALSE(write_file(dir.path() / "plain" / "x.json", base::Bytes{1}));
}

// The limit is inclusive: 1024 * 1024 = 1048576 bytes are read in full, and one byte more is
// refused with the actual size in the message.
TEST(UserFile, ReadsAtMostOneMebibyte) {
    TempDir dir;
    const auto exact = dir.path() / "exact";
    const auto over = dir.path() / "over";
    std::ofstream(exact) << std::string(1048576, 'a');
    std::ofstream(over) << std::string(1048577, 'a');
    const auto read = user_file(model::user_file::Read{exact});
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->size(), 1048576u);
    EXPECT_EQ(user_file(model::user_file::Read{over}).error(),
              "the file is too large (1048577 bytes)");
    EXPECT_NE(user_file(model::user_file::Read{dir.path() / "missing"})
                  .error()
                  .find("No such file or directory"),
              std::string::npos);
}

TEST(UserFile, WritesANewFilePrivateAndKeepsAnExistingOnesMode) {
    TempDir dir;
    const auto fresh = dir.path() / "export.txt";
    ASSERT_TRUE(user_file(model::user_file::Write{fresh, base::Bytes{'h', 'i'}}));
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    // st_mode also holds the file type, so the mask keeps just the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(base::read_file(fresh), (base::Bytes{'h', 'i'}));

    const auto shared = dir.path() / "shared.txt";
    touch(shared);
    ::chmod(shared.c_str(), 0644);
    // The bytes arrive in a new file renamed over the path, so the earlier mode has to be carried
    // over to it. Otherwise this file would end up with the 0600 of a fresh one.
    ASSERT_TRUE(user_file(model::user_file::Write{shared, base::Bytes{'x'}}));
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // Unlike write_file, this does not create a missing parent directory; the user's chosen path
    // must already lead somewhere.
    const auto nowhere = user_file(model::user_file::Write{dir.path() / "no" / "f", {}});
    ASSERT_FALSE(nowhere);
    EXPECT_NE(nowhere.error().find("No such file or directory"), std::string::npos);
}

TEST(UserFile, AWriteReplacesTheFileWholeOrLeavesTheEarlierOneAsItWas) {
    TempDir dir;
    const auto path = dir.path() / "history-transactions.csv";
    ASSERT_TRUE(user_file(model::user_file::Write{path, base::to_bytes("old")}));
    // Another name of the old file keeps the old bytes: the new file is renamed over the path,
    // never written into the old one.
    const auto kept = dir.path() / "kept.csv";
    std::filesystem::create_hard_link(path, kept);
    ASSERT_TRUE(user_file(model::user_file::Write{path, base::to_bytes("new")}));
    EXPECT_EQ(base::read_file(path), base::to_bytes("new"));
    EXPECT_EQ(base::read_file(kept), base::to_bytes("old"));

    // A write that fails before its rename (here the temporary file's longer name is too long)
    // leaves the file there untouched and nothing beside it.
    const auto longest = dir.path() / (std::string(250, 'h') + ".csv");
    ASSERT_TRUE(static_cast<bool>(std::ofstream(longest) << "earlier"));
    const auto failed = user_file(model::user_file::Write{longest, base::to_bytes("later")});
    ASSERT_FALSE(failed);
    // The message names the path the user chose, not the temporary file that actually failed to
    // open.
    EXPECT_EQ(failed.error(), "can't open " + longest.string() + ": File name too long");
    EXPECT_EQ(base::read_file(longest), base::to_bytes("earlier"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // The three are the history file, its hard link and the long-named file, so neither the
    // successful writes nor the failed one left a temporary file.
    EXPECT_EQ(entries, 3u);
}

// A context with only what the executor's UI, file and device paths need.
struct Executor : ::testing::Test {
    net::Runtime rt{net::RuntimeOptions{1, 2}};
    std::pair<net::Sender<Msg>, net::Receiver<Msg>> queue = net::make_channel<Msg>();
    // Members are initialised in the order they are declared, so the runtime and the queue must
    // stay above the context built from them.
    RunContext context{rt, queue.first};
    // The callback appends under the mutex, but the tests read this without it once
    // process_effects has returned. They rely on UI effects being delivered during that call.
    std::vector<ui::UiEffect> shown;
    std::mutex mutex;
    TempDir dir;

    Executor() {
        context.ui_callback =
            std::make_shared<const std::function<void(ui::UiEffect)>>([this](ui::UiEffect e) {
                std::lock_guard lock(mutex);
                shown.push_back(std::move(e));
            });
    }
    // Answers may be produced on the runtime's threads, so this polls every millisecond until one
    // arrives or the time is up. An empty result means that nothing came.
    std::optional<Msg> next(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto m = queue.second.try_receive()) return m;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::nullopt;
    }
    // Waits until the writes given so far are done.
    void settle_writes() {
        // The runtime is shut down as well, so a test calls this after its last effects and before
        // it looks at the files.
        context.writes.reset();
        rt.shutdown();
    }
};

// Exit only records its code in the context. The effects behind it in the same list are still
// carried out, and ending the process is left to the caller.
TEST_F(Executor, ExitInTheMiddleStillRunsWhatFollows) {
    touch(dir.path() / "h.csv");
    model::Effects effects;
    effects.push_back(effect::Exit{3});
    effects.push_back(
        effect::Ui{ui::effect::SaveFile{dir.path().string(), "h.csv", ui::FileKind::TxHistory}});
    effects.push_back(effect::Ui{ui::effect::SavedTo{"/x"}});
    process_effects(context, std::move(effects));
    EXPECT_EQ(context.exit_code, 3);
    ASSERT_EQ(shown.size(), 2u);
    // The executor replaces the model's proposal with a free name: h.csv exists in the directory,
    // so the UI is offered h-2.csv.
    EXPECT_EQ(std::get<ui::effect::SaveFile>(shown[0]).proposed_name, "h-2.csv");
    EXPECT_TRUE(std::holds_alternative<ui::effect::SavedTo>(shown[1]));
}

TEST_F(Executor, ALanguageChangeIsSetBeforeItReachesTheUiAndQueuesLanguageSet) {
    // Queued first to show that LanguageSet joins the end of the queue and does not overtake
    // waiting messages.
    queue.first.send(msg::Stop{});
    model::Effects effects;
    effects.push_back(effect::Ui{ui::effect::Language{"en"}});
    process_effects(context, std::move(effects));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(std::get<ui::effect::Language>(shown[0]).code, "en");
    // Behind what was queued already.
    EXPECT_TRUE(std::holds_alternative<msg::Stop>(*next()));
    EXPECT_TRUE(std::holds_alternative<msg::LanguageSet>(*next()));
}

TEST_F(Executor, ADeviceCommandWithoutATransportIsDropped) {
    base::log::ScopedCapture capture;
    model::Effects effects;
    effects.push_back(effect::Device{{1}, velmarin_wallet::device::Close{}});
    process_effects(context, std::move(effects));
    // No transport was set in the context, and dropping the command is not treated as an error:
    // nothing may be logged.
    EXPECT_TRUE(capture.sink().records().empty());
}

TEST_F(Executor, UserFileJobsAnswerWithTheBytesOrTheErrorText) {
    std::ofstream(dir.path() / "in.txt") << "abc";
    model::Effects effects;
    effects.push_back(effect::ReadUserFile{model::user_file::Read{dir.path() / "in.txt"}, 4});
    process_effects(context, std::move(effects));
    auto answer = next();
    ASSERT_TRUE(answer);
    // This refers into the answer, which must stay alive while the checks run. The id 4 given with
    // the request comes back, so the model can match the answer to what it asked.
    const auto& file = std::get<msg::UserFile>(*answer);
    EXPECT_EQ(file.id, 4u);
    EXPECT_EQ(file.result, (base::Bytes{'a', 'b', 'c'}));
}

TEST_F(Executor, ScanJadeListsTheEmulatorAfterThePorts) {
    context.jade_emulator = "127.0.0.1:30121";
    model::Effects effects;
    effects.push_back(effect::ScanJade{});
    process_effects(context, std::move(effects));
    auto answer = next();
    ASSERT_TRUE(answer);
    const auto& devices = std::get<msg::JadeDevices>(*answer).result;
    ASSERT_TRUE(devices);
    ASSERT_FALSE(devices->empty());
    // The ports found depend on the machine running the test, so only the last entry is compared.
    // The configured emulator makes the list non-empty even where there are no ports.
    EXPECT_EQ(devices->back(), "127.0.0.1:30121");
}

// Writes run one after another in the order given; a failed one is logged and answered by none.
TEST_F(Executor, WritesKeepTheirOrderAndFailuresAreLogged) {
    base::log::ScopedCapture capture;
    const auto path = dir.path() / "cache" / "assets.json";
    touch(dir.path() / "plain");
    model::Effects effects;
    // All fifty go to one path with the bytes 0 to 49, so only the last may survive; any
    // reordering at the end would leave a smaller number. The failing write comes behind them.
    for (std::uint8_t k = 0; k < 50; ++k) effects.push_back(effect::WriteFile{path, {k}});
    effects.push_back(effect::WriteFile{dir.path() / "plain" / "x.json", {1}});
    process_effects(context, std::move(effects));
    // Needed before reading the file or the log, since process_effects may return while writes are
    // still waiting.
    settle_writes();
    EXPECT_EQ(base::read_file(path), base::Bytes{49});
    const std::string logged = capture.sink().text();
    EXPECT_NE(logged.find("writing " + (dir.path() / "plain" / "x.json").string() + " failed: "),
              std::string::npos)
        << logged;
    EXPECT_EQ(queue.second.try_receive().has_value(), false);
}

}  // namespace
}  // namespace velmarin_desktop::runtime
