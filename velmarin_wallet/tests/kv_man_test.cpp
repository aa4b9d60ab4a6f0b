/*
 * Sends requests to a KvManager and compares the answers it passes to a callback, where a log
 * gathers them with the request's id. Scripted cases go through run_steps, which gives a whole
 * list to a fresh manager and shuts it down before reading the answers. Tests that must touch the
 * files between requests hold the manager themselves and wait on the log first, since the answers
 * come from another thread. Database ids are counted per manager and taken by successful opens and
 * saves, so an expected id depends on the requests before it in the same test.
 */
#include "velmarin_wallet/src/kv_man.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/src/file.h"
#include "testing/support/temp_dir/src/temp_dir.h"
#include "velmarin_wallet/src/sqlite.h"
#include "velmarin_wallet/tests/answer_log.h"

namespace velmarin_wallet::kv_man {
namespace {

namespace fs = std::filesystem;
using base::Bytes;
using testing_temp_dir::TempDir;
using Log = testing::AnswerLog<ReqId, Result>;

Row row(std::string key, std::string value) {
    return Row{base::to_bytes(key), base::to_bytes(value)};
}

Result opened(std::uint64_t id, Rows rows) {
    return Opened{DbId{id}, std::move(rows)};
}
Result saved(std::uint64_t id) {
    return Saved{DbId{id}};
}
Result failed(Error error) {
    return std::unexpected(std::move(error));
}
const Result kNotOpen = failed(Error{NotOpen{}});
const Result kAlreadyOpen = failed(Error{AlreadyOpen{}});

// How many descriptors of this process refer to `path`.
int open_descriptors(const fs::path& path) {
    int count = 0;
    // The links in /proc/self/fd hold resolved paths, so the target is resolved too; otherwise a
    // temp directory reached through a link would count as 0. The file must exist, as canonical
    // throws when it does not.
    const fs::path target = fs::canonical(path);
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        // A descriptor listed a moment ago may be closed before its link is read. With an error
        // code this gives an empty path, which matches nothing, instead of an exception.
        std::error_code ec;
        if (fs::read_symlink(fd.path(), ec) == target) ++count;
    }
    return count;
}

std::string describe(const Result& result) {
    if (!result) return "error: " + result.error().what();
    // The index tells which kind of response it is, not what it holds: two Opened answers with
    // different rows print the same number.
    return "response #" + std::to_string(result->index());
}

// Sends every request, waits for the line to drain, and checks each answer in order.
struct Step {
    Request request;
    Result answer;
};
void run_steps(std::vector<Step> steps) {
    // Declared before the manager so that it is destroyed after it: the manager may call back
    // until it has stopped.
    Log log;
    KvManager manager(log.callback());
    std::vector<Result> expected;
    // Starts well away from the small database ids, so the two are not confused in a failure: the
    // third step is request 102, while the ids inside the answers begin at 1.
    ReqId id = 100;
    for (auto& step : steps) {
        manager.send(id++, std::move(step.request));
        expected.push_back(std::move(step.answer));
    }
    // The answers can be taken only after this returns; before that, some requests may still be
    // waiting.
    std::move(manager).shutdown();
    auto answers = log.take();
    // Must stop here on a mismatch, because the loop below uses the index of an answer to look
    // into the expected list.
    ASSERT_EQ(answers.size(), expected.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].id, 100 + i);
        EXPECT_EQ(answers[i].result, expected[i])
            << "request " << i << ": got " << describe(answers[i].result) << ", expected "
            << describe(expected[i]);
    }
}

// The ids trace the counter: the save takes 1, the refused open and the failed open take none, so
// the next open gets 2, the save of b gets 3, and reopening b after its close gets 4 rather than 3
// again.
TEST(KvManager, AnswersEveryRequestInOrderWithIdsNeverReused) {
    TempDir dir;
    const fs::path a = dir / "a.vmk";
    const fs::path b = dir / "b.vmk";
    const Rows rows_a{row("k", "1")};
    // The expected error is wrapped in layers, as it passes from SQLite through kvdb to the
    // manager.
    const Result missing = failed(
        Error{Kvdb{kvdb::Error{kvdb::Sqlite{sqlite::Error{14, "unable to open database file"}}}}});

    run_steps({
        {Save{a, rows_a}, saved(1)},
        {Update{DbId{1}, base::to_bytes("k"), base::to_bytes("2")}, Updated{}},
        // A file is open once at most: a refused open takes no id either.
        {Open{a}, kAlreadyOpen},
        {Close{DbId{1}}, Closed{}},
        {Close{DbId{1}}, kNotOpen},
        {Update{DbId{1}, base::to_bytes("k"), base::to_bytes("3")}, kNotOpen},
        {Update{DbId{7}, base::to_bytes("k"), base::to_bytes("3")}, kNotOpen},
        {Close{DbId{0}}, kNotOpen},
        // A failed open takes no id.
        {Open{dir / "missing.vmk"}, missing},
        {Open{a}, opened(2, {row("k", "2")})},
        {Save{b, {}}, saved(3)},
        {Close{DbId{3}}, Closed{}},
        // Closed ids stay used.
        {Open{b}, opened(4, {})},
    });
}

// A new wallet saved where a file is already must leave that file byte for byte, whether the file
// is a wallet, something else, or a dangling link that a plain rename would replace.
TEST(KvManager, SaveWithoutReplaceRefusesAnyFileAtThePath) {
    TempDir dir;
    const fs::path wallet = dir / "wallet.vmk";
    const fs::path other = dir / "notes.txt";
    const fs::path dangling = dir / "dangling.vmk";
    {
        // A separate manager creates the wallet, closes it and shuts down, so the refusals below
        // come from the file being there and not from it being open.
        Log log;
        KvManager manager(log.callback());
        manager.send(1, Save{wallet, {row("seed", "old")}});
        manager.send(2, Close{DbId{1}});
        std::move(manager).shutdown();
    }
    ASSERT_TRUE(base::write_file_atomic(other, base::to_bytes("not a wallet")));
    // fs::exists follows links and would report this path as free, so a check built on it would
    // let the save through.
    fs::create_symlink(dir / "nowhere", dangling);
    const Bytes wallet_before = testing_temp_dir::file_bytes(wallet);
    const Result exists = failed(Error{Kvdb{kvdb::Error{kvdb::Exists{}}}});

    // The three refusals take no id, which is why the save to the fresh path still gets 1.
    run_steps({
        {Save{wallet, {row("seed", "new")}, false}, exists},
        {Save{other, {row("seed", "new")}, false}, exists},
        {Save{dangling, {row("seed", "new")}, false}, exists},
        {Save{dir / "fresh.vmk", {row("seed", "new")}, false}, saved(1)},
    });
    EXPECT_EQ(testing_temp_dir::file_bytes(wallet), wallet_before);
    EXPECT_EQ(testing_temp_dir::file_bytes(other), base::to_bytes("not a wallet"));
    EXPECT_TRUE(fs::is_symlink(dangling));
    // Shows that the save did not write through the link and create its target.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_EQ(exists.error().what(), "the file exists already");
    // No temporary copy of a refused wallet is left beside the target.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        // Temporary copies have names that start with a dot, and none of the files made by this
        // test does.
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
}

TEST(KvManager, OpenAndSaveOfAnOpenFileAreRefusedHoweverItIsSpelt) {
    TempDir dir;
    const fs::path path = dir / "wallet.vmk";
    // The directory has to exist, or the system could not resolve "sub/.." in the spellings below.
    fs::create_directories(dir / "sub");

    Log log;
    KvManager manager(log.callback());
    manager.send(1, Save{path, {row("seed", "mine")}});
    // The save runs on the manager's thread; linking before it is done would throw for want of a
    // file.
    ASSERT_TRUE(log.wait_for(1));
    // A hard link is a second name for the same file and resolves to itself, so comparing resolved
    // paths cannot catch it; the file's identity has to be compared.
    fs::create_hard_link(path, dir / "alias.vmk");
    fs::create_symlink(path, dir / "link.vmk");
    const Bytes before = testing_temp_dir::file_bytes(path);

    manager.send(2, Save{path, {}});
    manager.send(3, Save{dir / "sub" / ".." / "wallet.vmk", {}});
    manager.send(4, Save{dir / "alias.vmk", {}});
    manager.send(5, Save{dir / "link.vmk", {}});
    manager.send(6, Open{path});
    manager.send(7, Open{dir / "sub" / ".." / "wallet.vmk"});
    manager.send(8, Open{dir / "alias.vmk"});
    manager.send(9, Open{dir / "link.vmk"});
    // A file that exists but is not open is replaced; a new path is fine while others are open.
    ASSERT_TRUE(base::write_file_atomic(dir / "other.vmk", base::to_bytes("not a wallet")));
    // Replacing is what a save does when the third field is left out, unlike the saves with false
    // in the test above.
    manager.send(10, Save{dir / "other.vmk", {row("x", "y")}});
    manager.send(11, Save{dir / "new.vmk", {}});
    // Once closed, the file opens again under another spelling.
    manager.send(12, Close{DbId{1}});
    manager.send(13, Open{dir / "link.vmk"});
    std::move(manager).shutdown();

    auto answers = log.take();
    ASSERT_EQ(answers.size(), 13u);
    EXPECT_EQ(answers[0].result, saved(1));
    // Indexes 1 to 8 are requests 2 to 9: four saves, then four opens, each under the same four
    // spellings.
    for (int i = 1; i < 9; ++i) {
        EXPECT_EQ(answers[i].result, kAlreadyOpen) << "request " << answers[i].id;
    }
    EXPECT_EQ(answers[1].result.error().what(), "the file is already open");
    EXPECT_EQ(answers[5].result.error().what(), "the file is already open");
    EXPECT_EQ(answers[9].result, saved(2));
    EXPECT_EQ(answers[10].result, saved(3));
    EXPECT_EQ(answers[11].result, Result{Closed{}});
    // Id 4 follows 1, 2 and 3, as the eight refusals used none. The row is still there although
    // the refused saves carried no rows.
    EXPECT_EQ(answers[12].result, opened(4, {row("seed", "mine")}));
    EXPECT_EQ(testing_temp_dir::file_bytes(path), before);
    auto other = kvdb::KvDb::open(dir / "other.vmk");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->rows, Rows{row("x", "y")});
}

TEST(KvManager, PassesFileErrorsOnAndGoesOn) {
    TempDir dir;
    const fs::path path = dir / "wallet.vmk";
    Log log;
    KvManager manager(log.callback());
    // The same key twice breaks the primary key while the rows are being written, so this save
    // fails in SQLite itself.
    manager.send(1, Save{path, {row("k", "1"), row("k", "2")}});
    manager.send(2, Save{path, {row("k", "1")}});
    // The connection below does not create a file, so the second save must have finished.
    ASSERT_TRUE(log.wait_for(2));
    auto db = sqlite::Connection::open(path, sqlite::OpenMode::ReadWrite);
    // Makes a single key fail on demand: the trigger is stored in the database, so it also applies
    // to the connection the manager already has open.
    ASSERT_TRUE(
        db->exec("CREATE TRIGGER refuse BEFORE INSERT ON kv WHEN NEW.k = x'ff' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    manager.send(3, Update{DbId{1}, Bytes{0xff}, Bytes{}});
    // Another key passes the trigger, which shows that the error before it left the database open
    // and usable.
    manager.send(4, Update{DbId{1}, Bytes{0x01}, Bytes{}});
    std::move(manager).shutdown();

    auto answers = log.take();
    ASSERT_EQ(answers.size(), 4u);
    ASSERT_FALSE(answers[0].result);
    EXPECT_EQ(answers[0].result.error().what(), "sqlite: UNIQUE constraint failed: kv.k");
    EXPECT_EQ(answers[1].result, saved(1));  // the failed save took no id
    ASSERT_FALSE(answers[2].result);
    EXPECT_EQ(answers[2].result.error().what(), "sqlite: refused");
    EXPECT_EQ(answers[3].result, Result{Updated{}});
}

TEST(KvManager, AnswersOnItsOwnThreadAndClosesEverythingAtTheEnd) {
    TempDir dir;
    const fs::path path = dir / "wallet.vmk";
    const fs::path other = dir / "other.vmk";
    // The returned handle is dropped at the end of this statement, so descriptors counted later
    // belong to the manager.
    ASSERT_TRUE(kvdb::KvDb::save(other, {}));
    Log log;
    KvManager manager(log.callback());
    manager.send(1, Save{path, {}});
    manager.send(2, Open{other});
    ASSERT_TRUE(log.wait_for(2));
    // At least one, not exactly one: how many descriptors SQLite keeps for a file is not fixed
    // here.
    EXPECT_GE(open_descriptors(path), 1);
    EXPECT_GE(open_descriptors(other), 1);
    // Sent from other threads too.
    std::jthread([&] { manager.send(3, Save{dir / "third.vmk", {}}); }).join();
    std::move(manager).shutdown();
    // Checked right after shutdown returns, with no wait, so the files must be closed by then and
    // not some time later.
    EXPECT_EQ(open_descriptors(path), 0);
    EXPECT_EQ(open_descriptors(other), 0);
    EXPECT_EQ(open_descriptors(dir / "third.vmk"), 0);

    auto answers = log.take();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[1].result, opened(2, {}));
    EXPECT_EQ(answers[2].result, saved(3));
    for (const auto& answer : answers) EXPECT_NE(answer.thread, std::this_thread::get_id());
}

TEST(KvManager, DroppingTheHandleStillAnswersWhatWasSent) {
    TempDir dir;
    Log log;
    {
        KvManager manager(log.callback());
        // No database was opened, so these closes have nothing to act on; the test is about each
        // request being answered, in order.
        for (ReqId id = 1; id <= 20; ++id) manager.send(id, Close{DbId{id}});
    }
    // Leaving the scope destroyed the manager without a shutdown call, and the log is read at
    // once, so the destructor itself must wait for the queue.
    auto answers = log.take();
    ASSERT_EQ(answers.size(), 20u);
    for (ReqId id = 1; id <= 20; ++id) EXPECT_EQ(answers[id - 1].id, id);
}

}  // namespace
}  // namespace velmarin_wallet::kv_man
