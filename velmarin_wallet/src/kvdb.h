// A wallet file: one SQLite database holding a single table of (key, value) byte strings.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/base/src/file.h"
#include "velmarin_wallet/src/sqlite.h"

namespace velmarin_wallet::kvdb {

// The file's `application_id`: it marks a database as ours.
inline constexpr std::int32_t kApplicationId = 0x41AD53A2;
// The file's `user_version`: the only schema there is.
inline constexpr std::int32_t kUserVersion = 1;

// One row of the table.
struct Row {
    base::Bytes key;
    base::Bytes value;
    friend bool operator==(const Row&, const Row&) = default;
};
using Rows = std::vector<Row>;

struct Sqlite {
    sqlite::Error error;
    friend bool operator==(const Sqlite&, const Sqlite&) = default;
};
struct WrongApplicationId {
    std::int32_t expected = 0;
    std::int32_t got = 0;
    friend bool operator==(const WrongApplicationId&, const WrongApplicationId&) = default;
};
struct UnsupportedUserVersion {
    std::int32_t expected = 0;
    std::int32_t got = 0;
    friend bool operator==(const UnsupportedUserVersion&, const UnsupportedUserVersion&) = default;
};
struct Io {
    base::FileError error;
    friend bool operator==(const Io&, const Io&) = default;
};

// A save that must not replace a file found one at its path.
struct Exists {
    friend bool operator==(const Exists&, const Exists&) = default;
};

struct Error {
    std::variant<Sqlite, WrongApplicationId, UnsupportedUserVersion, Io, Exists> kind;

    // "sqlite: ...", "wrong database application_id: expected 0x41ad53a2, got 0x00000000",
    // "unsupported database user_version: expected 1, got 2", "io: ...", "the file exists
    // already".
    std::string what() const;
    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

// What opening a file yields: the connection and every row, in ascending key order.
struct Opened;

// An open wallet file. Used by one thread at a time; moved between threads, never shared.
class KvDb {
public:
    // Opens an existing wallet file and reads all of its rows (ascending byte order of the keys).
    // A file that is not ours (another application id or schema version) is refused before
    // anything is written to it. A missing file is an error, never created.
    static Result<Opened> open(const std::filesystem::path& path);

    // Replaces whatever is at `path` with a new wallet file holding exactly `rows`, and returns it
    // open. The file is built beside the target and renamed over it only once it is complete and
    // on disk, so a failed save leaves any previous file as it was. Two rows with the same key
    // fail the save. The file is readable by its owner only. `rows` are consumed and wiped.
    // Without `replace` a file already at `path` fails the save with Exists and stays as it is:
    // the finished file is moved into place by a rename that refuses to replace, so a file
    // that appears meanwhile is never overwritten either.
    static Result<KvDb> save(const std::filesystem::path& path, Rows rows, bool replace = true);

    // Writes one row, inserting it or replacing the value of its key; durable on return.
    Result<void> update(base::ByteSpan key, base::ByteSpan value);

    // Closes the connection; a complaint from SQLite is logged, and the connection is released
    // anyway. Dropping a KvDb closes it too, silently.
    void close() &&;

    KvDb(KvDb&&) noexcept = default;
    KvDb& operator=(KvDb&&) noexcept = default;

private:
    explicit KvDb(sqlite::Connection connection) : connection_(std::move(connection)) {}

    sqlite::Connection connection_;
};

struct Opened {
    KvDb db;
    Rows rows;
};

// Overwrites the bytes of every row, for rows that may hold a seed.
void wipe(Rows& rows);

}  // namespace velmarin_wallet::kvdb
