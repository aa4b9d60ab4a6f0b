/*
 * Exercises SettingsDb on real files in a temporary directory: start opens or creates the database
 * and hands back the stored items, send queues a write that is answered through a callback, and
 * shutdown ends the work. The answers gather in an AnswerLog, which a test either waits on or
 * reads after shutdown. What reached the disk is judged by starting once more through reopen, or
 * by a separate sqlite connection. The other tests cover a write that SQLite refuses, the
 * permission bits of the files and a start on something that is no database.
 */
#include "velmarin_wallet/src/settings_db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/src/file.h"
#include "platform/base/src/log.h"
#include "testing/support/temp_dir/src/temp_dir.h"
#include "velmarin_wallet/tests/answer_log.h"

namespace velmarin_wallet::settings_db {
namespace {

namespace fs = std::filesystem;
using base::Bytes;
using testing_temp_dir::TempDir;
using Log = testing::AnswerLog<ReqId, Result>;

// Starts the database again just to learn what is stored. A failed start is recorded as a test
// failure before the empty list is returned, so a caller that expects an empty list still fails.
std::vector<Item> reopen(const fs::path& path) {
    Log log;
    auto started = SettingsDb::start(path, log.callback());
    EXPECT_TRUE(started) << started.error().what();
    if (!started) return {};
    std::move(started->db).shutdown();
    return std::move(started->items);
}

TEST(SettingsDb, MissingFileIsCreatedEmptyInWalMode) {
    TempDir dir;
    const fs::path path = dir / "settings.db";
    Log log;
    auto started = SettingsDb::start(path, log.callback());
    ASSERT_TRUE(started) << started.error().what();
    EXPECT_EQ(started->items, std::vector<Item>{});
    started->db.send(1, Item{{0x00}, {0x01}});
    // The answer shows that the write was carried out, so the directory is listed only after the
    // database has been written to.
    ASSERT_TRUE(log.wait_for(1));
    // The write-ahead log and its index live beside the database while it is open.
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"settings.db", "settings.db-shm", "settings.db-wal"}));
    // WAL mode is stored in the database file, so this second connection reports it without having
    // set it.
    auto other = sqlite::Connection::open(path, sqlite::OpenMode::ReadWrite);
    ASSERT_TRUE(other);
    EXPECT_EQ(*other->query_text("PRAGMA journal_mode"), "wal");
    // SQLite keeps the text of the CREATE statement, so even a change of spacing in the schema
    // fails this comparison.
    EXPECT_EQ(*other->query_text("SELECT sql FROM sqlite_schema WHERE name = 'settings'"),
              "CREATE TABLE settings (k BLOB PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID, STRICT");
    std::move(started->db).shutdown();
}

TEST(SettingsDb, WritesApplyInOrderAndReadBackSorted) {
    TempDir dir;
    const fs::path path = dir / "settings.db";
    Log log;
    auto started = SettingsDb::start(path, log.callback());
    ASSERT_TRUE(started);
    SettingsDb db = std::move(started->db);
    db.send(10, Item{{0x01}, base::to_bytes("first")});
    db.send(11, Item{{0x00}, base::to_bytes("zero")});
    db.send(12, Item{{0x01}, base::to_bytes("second")});  // the last write of a key wins
    db.send(13, Item{{0x02}, {}});                        // an empty value is a value
    db.send(14, Item{{0x00, 0x00}, {0x07}});
    // There is no wait_for here: once shutdown returns, the answers to the five writes must
    // already be in the log.
    std::move(db).shutdown();

    auto answers = log.take();
    ASSERT_EQ(answers.size(), 5u);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // The ids were sent as 10 to 14, so answer i has to carry 10 + i, which proves that
        // answers come in sending order.
        EXPECT_EQ(answers[i].id, 10 + i);
        EXPECT_TRUE(answers[i].result) << answers[i].result.error().what();
        EXPECT_NE(answers[i].thread, std::this_thread::get_id());
    }
    // Blobs sort byte by byte with a prefix first, so 00 comes before 0000, then 01 and 02. Five
    // writes leave four rows because key 01 was written twice.
    EXPECT_EQ(reopen(path), (std::vector<Item>{{{0x00}, base::to_bytes("zero")},
                                               {{0x00, 0x00}, {0x07}},
                                               {{0x01}, base::to_bytes("second")},
                                               {{0x02}, {}}}));
}

TEST(SettingsDb, FailedWriteIsLoggedAndAnsweredAndTheNextOneGoesOn) {
    TempDir dir;
    const fs::path path = dir / "settings.db";
    {
        // The table exists before start, with a trigger that makes SQLite itself refuse the key
        // ff. The inner scope closes this connection before SettingsDb opens the file.
        auto setup = sqlite::Connection::open(path, sqlite::OpenMode::ReadWriteCreate);
        ASSERT_TRUE(setup);
        ASSERT_TRUE(setup->exec(
            "CREATE TABLE settings (k BLOB PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID, STRICT;"
            "CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.k = x'ff' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    base::log::ScopedCapture capture;
    Log log;
    auto started = SettingsDb::start(path, log.callback());
    ASSERT_TRUE(started);
    started->db.send(1, Item{{0xff}, {0x01}});
    started->db.send(2, Item{{0x01}, {0x02}});
    std::move(started->db).shutdown();

    auto answers = log.take();
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_FALSE(answers[0].result);
    EXPECT_EQ(answers[0].result.error().what(), "refused");
    EXPECT_TRUE(answers[1].result);
    bool logged = false;
    // Other records may be captured too, so one record that matches in level, target and full text
    // is enough.
    for (const auto& record : capture.sink().records()) {
        logged |= record.level == base::log::Level::Error &&
                  record.target == "velmarin_wallet::settings_db" &&
                  record.message == "failed to write a setting: refused";
    }
    EXPECT_TRUE(logged) << capture.sink().text();
    EXPECT_EQ(reopen(path), (std::vector<Item>{{{0x01}, {0x02}}}));
}

// The mask drops the file type from st_mode: a regular file with 0100600 gives 0600.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The settings name the wallets and the proxy: the file and its companions are the owner's
// alone, whatever the umask, also when an earlier run left them readable by others.
TEST(SettingsDb, FilesAreOwnerOnly) {
    for (const bool existing : {false, true}) {
        TempDir dir;
        const fs::path path = dir / "settings.db";
        // Under umask 022 a file created with 0644 stays readable by others, so the default mode
        // would fail the check below. The mask belongs to the whole process, hence the old value
        // is kept to be put back.
        const mode_t previous = ::umask(022);
        if (existing) {
            // As a run before this one made them, an empty log left by a kill among them.
            ASSERT_TRUE(reopen(path).empty());
            ASSERT_TRUE(base::write_file_atomic(dir / "settings.db-wal", {}));
            for (const auto& name : dir.entries()) {
                fs::permissions(dir / name, static_cast<fs::perms>(0644));
            }
        }
        Log log;
        auto started = SettingsDb::start(path, log.callback());
        ASSERT_TRUE(started) << started.error().what();
        started->db.send(1, Item{{0x00}, {0x01}});
        // Waiting for a write makes sure that the companion files exist before the modes are read.
        ASSERT_TRUE(log.wait_for(1));
        ::umask(previous);
        for (const auto& name : dir.entries()) {
            EXPECT_EQ(mode_of(dir / name), 0600u) << name << (existing ? " (existing)" : "");
        }
        // Without this check the loop above could pass without having looked at the shared-memory
        // file.
        EXPECT_TRUE(fs::exists(dir / "settings.db-shm"));
        std::move(started->db).shutdown();
    }
}

TEST(SettingsDb, StartFailsCleanlyOnWhatIsNotADatabase) {
    struct Case {
        const char* name;
        bool directory;
        std::string error;
    };
    const Case cases[] = {
        {"text file", false, "file is not a database"},
        {"directory", true, "unable to open database file"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path path = dir / "settings.db";
        if (c.directory) {
            fs::create_directories(path);
        } else {
            ASSERT_TRUE(base::write_file_atomic(
                path, base::to_bytes("a settings file from some other program, in plain text")));
        }
        // The callback holds a copy of the token, so the use count stays above 1 as long as any
        // copy of the callback lives. A count of 1 after the failed start shows that nothing kept
        // it.
        auto token = std::make_shared<int>(0);
        auto started = SettingsDb::start(path, [token](ReqId, Result) {});
        ASSERT_FALSE(started) << c.name;
        EXPECT_EQ(started.error().what(), c.error) << c.name;
        EXPECT_EQ(token.use_count(), 1) << c.name << ": the callback must be dropped";
    }
}

}  // namespace
}  // namespace velmarin_wallet::settings_db
