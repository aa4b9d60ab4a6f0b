/*
 * Checks KvDb on real files in temporary directories: what a save writes, what an open reads back
 * or refuses, and what an update commits. Results are mostly read through a fresh open or a plain
 * SQLite connection, so they show what reached the disk rather than what a handle remembers. Files
 * that KvDb would not write itself are built with raw SQL or raw bytes. Many tests also compare
 * the whole directory listing, which exposes a temporary copy or journal left beside the wallet.
 */
#include "velmarin_wallet/src/kvdb.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/src/file.h"
#include "testing/support/temp_dir/src/temp_dir.h"
#include "velmarin_wallet/src/sqlite.h"

namespace velmarin_wallet::kvdb {
namespace {

namespace fs = std::filesystem;
using base::Bytes;
using testing_temp_dir::TempDir;

Row row(std::string key, std::string value) {
    return Row{base::to_bytes(key), base::to_bytes(value)};
}

mode_t mode_of(const fs::path& path) {
    // Zeroed so that a failed stat, which EXPECT reports without returning, gives mode 0 and not a
    // random value.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Keeps the permission bits and drops the file type, so a regular file with mode 0600 compares
    // equal to 0600.
    return st.st_mode & 0777;
}

// Builds a database the way another program would, from SQL of the test's own.
void make_database(const fs::path& path, const std::string& sql) {
    // A failed ASSERT leaves only this helper, so the calling test goes on after it. The
    // connection closes on return, before the caller looks at the file.
    auto db = sqlite::Connection::open(path, sqlite::OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db) << db.error().what();
    auto done = db->exec(sql);
    ASSERT_TRUE(done) << done.error().what();
}

Rows open_rows(const fs::path& path) {
    auto opened = KvDb::open(path);
    // ASSERT needs a function returning void, so this records the failure and returns no rows. A
    // test that expects no rows still fails through the EXPECT.
    EXPECT_TRUE(opened) << opened.error().what();
    if (!opened) return {};
    return std::move(opened->rows);
}

TEST(KvDb, SavedRowsOpenInKeyOrder) {
    struct Case {
        const char* name;
        Rows saved;
        Rows opened;
    };
    // Keys compare byte by byte and a prefix sorts before the longer key: 02, 01 00, 01, ff are
    // saved and come back as 01, 01 00, 02, ff. An empty key is a valid key and sorts before 00.
    const Case cases[] = {
        {"empty", {}, {}},
        {"byte order, a prefix first",
         {Row{{0x02}, {0x0b}}, Row{{0x01, 0x00}, {0x0c}}, Row{{0x01}, {0x0a}}, Row{{0xff}, {}}},
         {Row{{0x01}, {0x0a}}, Row{{0x01, 0x00}, {0x0c}}, Row{{0x02}, {0x0b}}, Row{{0xff}, {}}}},
        {"empty value and empty key",
         {Row{{}, {}}, Row{{0x00}, {}}},
         {Row{{}, {}}, Row{{0x00}, {}}}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path path = dir / "wallet.vmk";
        {
            auto saved = KvDb::save(path, c.saved);
            ASSERT_TRUE(saved) << c.name << ": " << saved.error().what();
            // Closed first, so the open below reads a file that no other connection holds.
            std::move(*saved).close();
        }
        EXPECT_EQ(open_rows(path), c.opened) << c.name;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"wallet.vmk"}) << c.name;
    }
}

TEST(KvDb, FileHoldsTheFixedFormat) {
    TempDir dir;
    const fs::path path = dir / "wallet.vmk";
    ASSERT_TRUE(KvDb::save(path, {row("k", "v")}));
    auto db = sqlite::Connection::open(path, sqlite::OpenMode::ReadWrite);
    ASSERT_TRUE(db);
    // The same number that the refusal cases further down write as 0x41AD53A2. Changing it would
    // make existing wallets fail to open.
    EXPECT_EQ(*db->query_int("PRAGMA application_id"), 1101878178);
    EXPECT_EQ(*db->query_int("PRAGMA user_version"), 1);
    // In this mode SQLite removes its journal at each commit, so a wallet at rest is a single
    // file.
    EXPECT_EQ(*db->query_text("PRAGMA journal_mode"), "delete");
    // SQLite keeps the text of the CREATE statement, so even a change of spacing in it shows up
    // here. STRICT makes SQLite itself reject values that are not blobs.
    EXPECT_EQ(*db->query_text("SELECT sql FROM sqlite_schema WHERE name = 'kv'"),
              "CREATE TABLE kv (k BLOB PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID, STRICT");
}

TEST(KvDb, WalletFilesAreOwnerOnly) {
    TempDir dir;
    const fs::path path = dir / "wallet.vmk";
    // A file already there with a wider mode is replaced by a private one.
    ASSERT_TRUE(base::write_file_atomic(path, base::to_bytes("old")));
    // With no umask to take bits away, 0600 can come only from the mode that the save asks for.
    const mode_t old_umask = ::umask(0);
    auto saved = KvDb::save(path, {row("seed", "entropy")});
    ASSERT_TRUE(saved);
    // Writes once more through the returned handle, so the mode is checked after an update as well
    // as after the save.
    ASSERT_TRUE(saved->update(base::to_bytes("k"), base::to_bytes("v")));
    ::umask(old_umask);
    EXPECT_EQ(mode_of(path), 0600u);
}

TEST(KvDb, SaveReplacesAnExistingFileEntirely) {
    TempDir dir;
    const fs::path path = dir / "wallet.vmk";
    ASSERT_TRUE(KvDb::save(path, {row("a", "1"), row("b", "2")}));
    ASSERT_TRUE(KvDb::save(path, {row("c", "3")}));
    // Only c is left: the second save does not merge its rows with a and b.
    EXPECT_EQ(open_rows(path), (Rows{row("c", "3")}));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"wallet.vmk"});
}

TEST(KvDb, FailedSaveKeepsWhatWasThere) {
    struct Case {
        const char* name;
        bool existing;
    };
    for (const Case c : {Case{"over an old wallet", true}, Case{"to a new path", false}}) {
        TempDir dir;
        const fs::path path = dir / "wallet.vmk";
        if (c.existing) {
            ASSERT_TRUE(KvDb::save(path, {row("seed", "old")}));
        }

        // The second k violates the primary key after the save has begun to write, so there is a
        // half-built copy to clean up.
        auto failed = KvDb::save(path, {row("k", "1"), row("k", "2")});
        ASSERT_FALSE(failed) << c.name;
        EXPECT_TRUE(std::holds_alternative<Sqlite>(failed.error().kind)) << c.name;
        EXPECT_EQ(failed.error().what(), "sqlite: UNIQUE constraint failed: kv.k");

        if (c.existing) {
            EXPECT_EQ(open_rows(path), (Rows{row("seed", "old")})) << c.name;
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"wallet.vmk"}) << c.name;
        } else {
            // With no earlier wallet, a failure must not leave an empty or partial file at the
            // path, nor a temporary one.
            EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << c.name;
        }
    }
}

TEST(KvDb, SaveReportsFileSystemFailures) {
    TempDir dir;
    // The parent directory is missing, so the save fails on creating its file, before SQLite has
    // any part in it; hence Io and not Sqlite.
    auto missing_dir = KvDb::save(dir / "nope" / "wallet.vmk", {row("k", "v")});
    ASSERT_FALSE(missing_dir);
    ASSERT_TRUE(std::holds_alternative<Io>(missing_dir.error().kind));
    // Only the two ends of the message are compared; the text between them is left open.
    EXPECT_TRUE(missing_dir.error().what().starts_with("io: can't create "))
        << missing_dir.error().what();
    EXPECT_TRUE(missing_dir.error().what().ends_with(": No such file or directory"));

    // A directory where the file should go: it and its content survive.
    fs::create_directories(dir / "wallet.vmk");
    ASSERT_TRUE(base::write_file_atomic(dir / "wallet.vmk" / "inside", base::to_bytes("x")));
    auto over_dir = KvDb::save(dir / "wallet.vmk", {row("k", "v")});
    ASSERT_FALSE(over_dir);
    ASSERT_TRUE(std::holds_alternative<Io>(over_dir.error().kind));
    // The new wallet is built completely under another name, and the rename onto a directory is
    // the step that fails. The listing below shows that the finished copy was removed again.
    EXPECT_EQ(std::get<Io>(over_dir.error().kind).error.operation, "rename");
    EXPECT_EQ(testing_temp_dir::file_bytes(dir / "wallet.vmk" / "inside"), base::to_bytes("x"));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"wallet.vmk"});
}

TEST(KvDb, UpdateInsertsOrReplacesOneRow) {
    TempDir dir;
    const fs::path path = dir / "wallet.vmk";
    auto db = KvDb::save(path, {row("a", "1"), row("b", "2")});
    ASSERT_TRUE(db);
    // The three updates cover a new key, an existing key, and an empty value, which keeps the row
    // b instead of deleting it.
    ASSERT_TRUE(db->update(base::to_bytes("c"), base::to_bytes("3")));
    ASSERT_TRUE(db->update(base::to_bytes("a"), base::to_bytes("changed")));
    ASSERT_TRUE(db->update(base::to_bytes("b"), Bytes{}));
    // Seen by another connection while the first is still open: each update is committed.
    EXPECT_EQ(open_rows(path), (Rows{row("a", "changed"), row("b", ""), row("c", "3")}));
    std::move(*db).close();
    // After the close no journal is left from the updates.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"wallet.vmk"});
}

TEST(KvDb, UpdateReportsSqliteErrors) {
    TempDir dir;
    const fs::path path = dir / "wallet.vmk";
    auto db = KvDb::save(path, {});
    ASSERT_TRUE(db);
    // Added through a second connection while db is open, so db has to pick up the changed schema
    // before its next write.
    make_database(path,
                  "CREATE TRIGGER refuse BEFORE INSERT ON kv WHEN NEW.k = x'ff' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto refused = db->update(Bytes{0xff}, Bytes{0x01});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().what(), "sqlite: refused");
    // ABORT undoes only the failed statement. This update would fail if the refused one had left a
    // transaction open or the handle unusable.
    EXPECT_TRUE(db->update(Bytes{0x01}, Bytes{0x01}));
    EXPECT_EQ(open_rows(path), (Rows{Row{{0x01}, {0x01}}}));
}

TEST(KvDb, OpenRefusesWhatIsNotAWalletFile) {
    struct Case {
        const char* name;
        const char* sql;    // builds the file; null for the raw `bytes` below
        const char* bytes;  // the file's bytes, when not built by SQL
        Error error;
        std::string text;
    };
    // The right table for the cases where only the id or the version is wrong, so that a refusal
    // cannot be blamed on the table.
    const std::string kv = "CREATE TABLE kv (k BLOB PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID;";
    // Merely reading a WAL database can create -wal and -shm files beside it. This case therefore
    // tests that a refused open leaves the directory as it was; its id and version are both 0, and
    // the id is what gets reported.
    const std::string foreign_wal =
        "PRAGMA journal_mode=WAL; CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('mine');";
    const std::string version_2 = "PRAGMA application_id=1101878178; PRAGMA user_version=2;" + kv;
    // The id is a signed 32-bit number in SQLite, so -1 has to be printed by its bits, as
    // 0xffffffff, and not as a wider or a negative number.
    const std::string id_minus_1 = "PRAGMA application_id=-1; PRAGMA user_version=1;" + kv;
    // Id and version are right, so this file passes both checks and fails only when the rows are
    // read.
    const std::string no_table =
        "PRAGMA application_id=1101878178; PRAGMA user_version=1;"
        "CREATE TABLE other (x);";
    // Column v has no declared type here, so SQLite stores the text as text. The error names index
    // 1 because k is column 0 and v is column 1.
    const std::string text_value =
        "PRAGMA application_id=1101878178; PRAGMA user_version=1;"
        "CREATE TABLE kv (k BLOB PRIMARY KEY, v NOT NULL) WITHOUT ROWID;"
        "INSERT INTO kv VALUES (x'01', 'text');";
    // The cases keep pointers into the strings above, which must outlive them. SQLite reads an
    // empty file as an empty database with id 0, so that case gives the same error as the foreign
    // database.
    const Case cases[] = {
        {"foreign database", foreign_wal.c_str(), nullptr, Error{WrongApplicationId{0x41AD53A2, 0}},
         "wrong database application_id: expected 0x41ad53a2, got 0x00000000"},
        {"negative application id", id_minus_1.c_str(), nullptr,
         Error{WrongApplicationId{0x41AD53A2, -1}},
         "wrong database application_id: expected 0x41ad53a2, got 0xffffffff"},
        {"version 2", version_2.c_str(), nullptr, Error{UnsupportedUserVersion{1, 2}},
         "unsupported database user_version: expected 1, got 2"},
        {"empty file", nullptr, "", Error{WrongApplicationId{0x41AD53A2, 0}},
         "wrong database application_id: expected 0x41ad53a2, got 0x00000000"},
        {"not a database", nullptr, "just some text that is long enough to fill a header page",
         Error{Sqlite{sqlite::Error{26, "file is not a database"}}},
         "sqlite: file is not a database"},
        {"no kv table", no_table.c_str(), nullptr,
         Error{Sqlite{sqlite::Error{1, "no such table: kv"}}}, "sqlite: no such table: kv"},
        {"value that is not a blob", text_value.c_str(), nullptr,
         Error{Sqlite{sqlite::Error{20, "invalid column type Text at index 1"}}},
         "sqlite: invalid column type Text at index 1"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path path = dir / "chosen.db";
        if (c.sql) {
            make_database(path, c.sql);
        } else {
            ASSERT_TRUE(base::write_file_atomic(path, base::to_bytes(c.bytes)));
        }
        // Taken after the file is built and its connection closed, so any difference later is due
        // to the open.
        const Bytes before = testing_temp_dir::file_bytes(path);
        const auto entries_before = dir.entries();

        auto opened = KvDb::open(path);
        ASSERT_FALSE(opened) << c.name;
        // SQLite's result codes are its own business; its message and the variant are ours.
        EXPECT_EQ(opened.error().kind.index(), c.error.kind.index()) << c.name;
        // The other variants are compared whole, including the expected and the found number.
        if (!std::holds_alternative<Sqlite>(c.error.kind)) {
            EXPECT_EQ(opened.error(), c.error) << c.name;
        }
        EXPECT_EQ(opened.error().what(), c.text) << c.name;
        // Refused without a byte written, and with nothing left beside it.
        EXPECT_EQ(testing_temp_dir::file_bytes(path), before) << c.name;
        EXPECT_EQ(dir.entries(), entries_before) << c.name;
    }
}

// A save killed part-way leaves a complete copy of the wallet under a temporary name; opening
// or saving that wallet removes such copies and their journals, and nothing else.
TEST(KvDb, OpenAndSaveRemoveStaleTemporaryCopies) {
    // No process has this id; the parent of the test is alive.
    const std::string gone = "2147483000";
    // The parent is certain to be a different process that is running, so its copy stands for a
    // save in progress.
    const std::string alive = std::to_string(::getppid());
    // A copy is stale if its process is gone, or if it carries this process's own id, as the last
    // name does. A journal goes together with its copy.
    const std::vector<std::string> stale = {
        ".wallet.vmk.tmp-" + gone + "-3",
        ".wallet.vmk.tmp-" + gone + "-3-journal",
        ".wallet.vmk.tmp-" + std::to_string(::getpid()) + "-7",
    };
    // Apart from the first two, each name misses the pattern in one place: a -wal ending, an id
    // that is not a number, no number after the id, no leading dot, or something extra at the end.
    const std::vector<std::string> kept = {
        ".wallet.vmk.tmp-" + alive + "-1",  // another process may be saving it now
        ".other.vmk.tmp-" + gone + "-1",    // another wallet's
        ".wallet.vmk.tmp-" + gone + "-3-wal", ".wallet.vmk.tmp-x-1",
        ".wallet.vmk.tmp-" + gone + "-",      "wallet.vmk.tmp-" + gone + "-1",
        ".wallet.vmk.tmp-" + gone + "-1.bak",
    };
    for (const bool by_open : {true, false}) {
        TempDir dir;
        const fs::path path = dir / "wallet.vmk";
        ASSERT_TRUE(KvDb::save(path, {row("k", "v")}));
        for (const auto& name : stale) ASSERT_TRUE(base::write_file_atomic(dir / name, {}));
        for (const auto& name : kept) ASSERT_TRUE(base::write_file_atomic(dir / name, {}));
        // The name matches in full and the process is gone, but a directory is not a copy and has
        // to stay.
        fs::create_directory(dir / (".wallet.vmk.tmp-" + gone + "-9"));

        // Open and save each have to clean up by themselves, so each gets a new directory with the
        // same files in it.
        ASSERT_TRUE(by_open ? KvDb::open(path).has_value()
                            : KvDb::save(path, {row("k", "w")}).has_value());
        std::vector<std::string> expected = kept;
        expected.push_back(".wallet.vmk.tmp-" + gone + "-9");
        expected.push_back("wallet.vmk");
        // The listing is compared as an ordered list, so the expected names are sorted too.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.entries(), expected) << (by_open ? "open" : "save");
    }
}

TEST(KvDb, OpenOfAMissingFileCreatesNothing) {
    TempDir dir;
    auto opened = KvDb::open(dir / "wallet.vmk");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().what(), "sqlite: unable to open database file");
    // Opening must not create the file, or a mistyped path would turn into a new empty database.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST(KvDb, PathsAreNeverReadAsUris) {
    TempDir dir;
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    // Read as a URI, this name would ask SQLite for a database in memory and no file would appear.
    // It has to be relative, since an absolute path would not begin with "file:".
    auto saved = KvDb::save("file:wallet.vmk?mode=memory", {row("k", "v")});
    // The current directory belongs to the whole process, so it is restored before the ASSERT can
    // leave the test; later tests would otherwise run in a deleted directory.
    fs::current_path(cwd);
    ASSERT_TRUE(saved) << saved.error().what();
    std::move(*saved).close();
    // The file has the literal name, question mark and all, so no part of it was taken as an
    // option.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"file:wallet.vmk?mode=memory"});
    EXPECT_EQ(open_rows(dir / "file:wallet.vmk?mode=memory"), (Rows{row("k", "v")}));
}

}  // namespace
}  // namespace velmarin_wallet::kvdb
