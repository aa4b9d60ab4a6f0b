/*
 * Runs FileStore against a real temporary directory and checks four things: which roots it opens,
 * which keys it takes, what it leaves on disk and which errors it returns. Each test makes its own
 * TempDir, and all but the first open the store in a child named `store`, so files written beside
 * the root would show up too. Results are read both through the store and straight from the file
 * system, which ties the store's answers to the files behind them.
 */
#include "zorv_common/src/file_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "testing/support/temp_dir/src/temp_dir.h"

namespace zorv_common::store {
namespace {

using testing_temp_dir::TempDir;

base::Bytes bytes(std::string_view text) {
    return base::to_bytes(text);
}

void write_plain_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
}

TEST(FileStore, RefusesARootThatIsAFileAndCreatesMissingLevels) {
    TempDir dir;
    write_plain_file(dir / "file", "x");
    // The path exists but is a regular file, so the refusal has to be an InvalidInput with a text
    // of its own, not a passed-on operating system code.
    const auto on_file = FileStore::create(dir / "file");
    ASSERT_FALSE(on_file);
    EXPECT_EQ(on_file.error().kind, IoError::Kind::InvalidInput);
    EXPECT_EQ(on_file.error().what(), "FileStore root path is a file");

    // None of the three levels exists yet, so this succeeds only if the missing parents are made
    // as well.
    const auto nested = FileStore::create(dir / "a" / "b" / "c");
    ASSERT_TRUE(nested);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b" / "c"));

    write_plain_file(dir / "a" / "b" / "c" / "kept", "x");
    ASSERT_TRUE(FileStore::create(dir / "a" / "b" / "c")) << "a root need not be empty";
    EXPECT_EQ(dir.entries(dir / "a" / "b" / "c"), std::vector<std::string>{"kept"});
}

TEST(FileStore, ChecksKeysInOrderWithoutTouchingTheDisk) {
    const std::string kInvalid = "store key contains invalid file name characters";
    struct Case {
        std::string key;
        std::string text;
    };
    // The row of 256 slashes breaks both the length and the character rule and expects the length
    // text, which fixes the order of those two checks. \xc3 opens a two-byte sequence that is
    // never finished. The key with a NUL is built with an explicit length of 3, because a plain
    // literal would end at the NUL and become the valid key `a`.
    const Case cases[] = {
        {"\xff", "store key is not valid UTF-8"},
        {"\xc3", "store key is not valid UTF-8"},
        {std::string(256, '/'), "store key exceeds maximum file name length (255 bytes)"},
        {"", "store key is empty"},
        {std::string(256, 'k'), "store key exceeds maximum file name length (255 bytes)"},
        {".", kInvalid},
        {"..", kInvalid},
        {"a/b", kInvalid},
        {"../escape", kInvalid},
        {"a\\b", kInvalid},
        {std::string("a\0b", 3), kInvalid},
        {"a:b", kInvalid},
        {"a*", kInvalid},
        {"a?", kInvalid},
        {"<a", kInvalid},
        {"a>", kInvalid},
        {"a|b", kInvalid},
    };
    TempDir dir;
    auto store = *FileStore::create(dir / "store");
    for (const auto& c : cases) {
        const auto path = store->file_path(c.key);
        ASSERT_FALSE(path) << c.key;
        EXPECT_EQ(path.error().kind, IoError::Kind::InvalidInput) << c.key;
        EXPECT_EQ(path.error().what(), c.text) << c.key;
        // Both calls run before the loop body and share one result type; `get` returns another
        // type and is checked separately below. Each must fail with the same text as `file_path`.
        for (const auto& result : {store->put(c.key, bytes("v")), store->remove(c.key)}) {
            ASSERT_FALSE(result) << c.key;
            EXPECT_EQ(result.error().what(), c.text) << c.key;
        }
        const auto got = store->get(c.key);
        ASSERT_FALSE(got) << c.key;
        EXPECT_EQ(got.error().what(), c.text) << c.key;
    }
    // The key `../escape` would land next to the root, not in it, so an empty root alone proves
    // too little and the parent is listed as well.
    EXPECT_TRUE(dir.entries(dir / "store").empty());
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"store"}) << "nothing written beside it";
}

TEST(FileStore, TakesAnyOtherKeyAsTheFileName) {
    // 255 bytes is the longest key accepted, one less than the refused 256. `...` passes although
    // `.` and `..` do not, and `.tmpABCDEF` passes because it has no colon.
    const std::string keys[] = {
        std::string(255, 'k'), ".hidden", "with space", "quote\"d", ".tmpABCDEF", "élan", "...",
    };
    TempDir dir;
    auto store = *FileStore::create(dir / "store");
    for (const auto& key : keys) {
        ASSERT_TRUE(store->put(key, bytes(key))) << key;
        // The key is the file name unchanged, with no escaping or hashing.
        EXPECT_EQ(store->file_path(key), dir / "store" / key);
        EXPECT_EQ(store->get(key).value(), bytes(key)) << key;
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / "store" / key)) << key;
    }
}

// Every value file is private, whatever the process's file-creation mask, and a write leaves
// nothing but the value's own file.
TEST(FileStore, WritesPrivateFilesAndLeavesNoTemporaryFile) {
    // The mask 0277 is the telling one: a file created with 0600 under it ends up as 0600 & ~0277
    // = 0400. Reaching 0600 therefore takes more than the mode given at creation.
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
        TempDir dir;
        auto store = *FileStore::create(dir / "store");
        // The mask belongs to the whole process. It is set after the root exists, so the directory
        // keeps usable permissions, and put back before the first ASSERT, since a failing ASSERT
        // returns at once and would leave the mask to later tests.
        const mode_t previous = ::umask(mask);
        const auto first = store->put("000000000000", bytes("first"));
        const auto second = store->put("000000000000", bytes("second, longer"));
        ::umask(previous);
        ASSERT_TRUE(first && second) << mask;

        struct stat st {};
        ASSERT_EQ(::stat((dir / "store" / "000000000000").c_str(), &st), 0);
        // 07777 drops the file type bits but keeps setuid, setgid and sticky, so those must be
        // clear too.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << "umask " << mask;
        EXPECT_EQ(dir.entries(dir / "store"), std::vector<std::string>{"000000000000"});
        EXPECT_EQ(store->get("000000000000").value(), bytes("second, longer"));
    }
}

// Opening a store removes the temporaries that killed writes left, and nothing else: a key that
// only looks like one, as an earlier build named them, stays a key.
TEST(FileStore, RemovesStaleTemporaryFilesWhenOpened) {
    TempDir dir;
    // Apart from the plain first key, each name misses the temporary pattern, `.tmp:` and six
    // alphanumerics, in one way: no colon, five characters, seven, a dash, or something in front.
    const std::vector<std::string> kept = {
        "000000000000", ".tmpABCDEF", ".tmp:ABCDE", ".tmp:ABCDEFG", ".tmp:ABC-EF", "x.tmp:ABCDEF",
    };
    {
        auto store = *FileStore::create(dir / "store");
        for (const auto& key : kept) {
            // Names with a colon are not valid keys, so `put` can store only the others. The
            // direct writes further down create all of them, with the name as content.
            if (store->file_path(key)) {
                ASSERT_TRUE(store->put(key, bytes(key))) << key;
            }
        }
    }
    for (const auto& name : kept) write_plain_file(dir / "store" / name, name);
    // These two match the pattern and must go, whether they hold data or are empty.
    write_plain_file(dir / "store" / ".tmp:Ab3dE9", "half of a value");
    write_plain_file(dir / "store" / ".tmp:zzzzzz", "");
    // The name matches the pattern but it is a directory, which the clean-up has to leave alone.
    std::filesystem::create_directory(dir / "store" / ".tmp:Dir000");

    auto reopened = *FileStore::create(dir / "store");
    std::vector<std::string> expected = kept;
    expected.push_back(".tmp:Dir000");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.entries(dir / "store"), expected);
    EXPECT_EQ(reopened->get(".tmpABCDEF").value(), bytes(".tmpABCDEF"));
}

// A root taken away and replaced by a regular file: every operation reports the operating
// system's failure; nothing reads as merely absent.
TEST(FileStore, ReportsARootReplacedByAFile) {
    TempDir dir;
    auto store = *FileStore::create(dir / "store");
    ASSERT_TRUE(store->put("000000000000", bytes("value")));
    std::filesystem::remove_all(dir / "store");
    write_plain_file(dir / "store", "not a directory");

    // Resolving a path through a regular file gives ENOTDIR, not ENOENT. The difference matters
    // because a missing key is no error: `get` answers with an empty optional and `remove`
    // succeeds.
    const auto got = store->get("000000000000");
    ASSERT_FALSE(got);
    const auto put = store->put("000000000001", bytes("value"));
    ASSERT_FALSE(put);
    const auto removed = store->remove("000000000000");
    ASSERT_FALSE(removed);
    for (const auto* error : {&got.error(), &put.error(), &removed.error()}) {
        const auto* io = error->get<IoError>();
        ASSERT_NE(io, nullptr);
        EXPECT_EQ(io->kind, IoError::Kind::Os);
        EXPECT_EQ(io->code, ENOTDIR) << io->text;
    }
    std::ifstream left(dir / "store");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(left), {}), "not a directory");
}

TEST(FileStore, ReportsAKeyThatNamesADirectory) {
    TempDir dir;
    auto store = *FileStore::create(dir / "store");
    std::filesystem::create_directory(dir / "store" / "000000000000");
    const auto got = store->get("000000000000");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().get<IoError>()->code, EISDIR);
    // The value is first written to a temporary, and the step that fails is renaming that file
    // over a directory. The temporary must then be removed on the error path.
    const auto put = store->put("000000000000", bytes("value"));
    ASSERT_FALSE(put);
    EXPECT_EQ(dir.entries(dir / "store"), std::vector<std::string>{"000000000000"})
        << "the failed rename leaves no temporary file";
}

TEST(FileStore, DebugTextNamesTheRoot) {
    TempDir dir;
    auto store = *FileStore::create(dir / "store");
    EXPECT_EQ(store->debug(), "FileStore { root: \"" + (dir / "store").string() + "\" }");
}

}  // namespace
}  // namespace zorv_common::store
