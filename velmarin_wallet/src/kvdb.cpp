#include "velmarin_wallet/src/kvdb.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/base/src/log.h"
#include "platform/base/src/secret.h"

namespace velmarin_wallet::kvdb {

namespace {

constexpr std::string_view kLogTarget = "velmarin_wallet::kvdb";

constexpr std::string_view kPragmas =
    "PRAGMA journal_mode=DELETE; PRAGMA synchronous=EXTRA; PRAGMA secure_delete=ON;";
constexpr std::string_view kCreateSchema =
    "PRAGMA application_id=1101878178; PRAGMA user_version=1; "
    "CREATE TABLE kv (k BLOB PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID, STRICT";
constexpr std::string_view kInsert = "INSERT INTO kv (k, v) VALUES (?1, ?2)";
constexpr std::string_view kUpsert =
    "INSERT INTO kv (k, v) VALUES (?1, ?2) ON CONFLICT(k) DO UPDATE SET v = excluded.v";
constexpr std::string_view kSelectAll = "SELECT k, v FROM kv ORDER BY k";

static_assert(kApplicationId == 1101878178);

Error sqlite_error(sqlite::Error e) {
    return Error{Sqlite{std::move(e)}};
}
Error io_error(std::string operation, const std::filesystem::path& path, int code = errno) {
    return Error{Io{base::FileError{std::move(operation), path.string(), code}}};
}

struct Ids {
    std::int32_t application_id = 0;
    std::int32_t user_version = 0;
};

Result<void> check_ids(const Ids& ids) {
    if (ids.application_id != kApplicationId) {
        return std::unexpected(Error{WrongApplicationId{kApplicationId, ids.application_id}});
    }
    if (ids.user_version != kUserVersion) {
        return std::unexpected(Error{UnsupportedUserVersion{kUserVersion, ids.user_version}});
    }
    return {};
}

std::int32_t read_be32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                     std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]});
}

// The ids as the database header holds them, read with plain I/O. SQLite itself would first roll
// back a hot journal or check-point a write-ahead log it finds beside the file, and so change a
// foreign file before we could refuse it; this read changes nothing. An empty file is an empty
// database (both ids zero). Nothing is returned for a file without an SQLite header; SQLite then
// reports what is wrong with it.
std::optional<Ids> read_header_ids(const std::filesystem::path& path) {
    constexpr std::size_t kHeaderSize = 100;
    constexpr std::string_view kMagic{"SQLite format 3\0", 16};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::array<std::uint8_t, kHeaderSize> header{};
    std::size_t got = 0;
    while (got < header.size()) {
        const ssize_t n = ::read(fd, header.data() + got, header.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got == 0) return Ids{};
    if (got < header.size() ||
        std::string_view(reinterpret_cast<const char*>(header.data()), kMagic.size()) != kMagic) {
        return std::nullopt;
    }
    return Ids{read_be32(&header[68]), read_be32(&header[60])};
}

Result<Ids> query_ids(sqlite::Connection& connection) {
    auto application_id = connection.query_int("PRAGMA application_id");
    if (!application_id) return std::unexpected(sqlite_error(application_id.error()));
    auto user_version = connection.query_int("PRAGMA user_version");
    if (!user_version) return std::unexpected(sqlite_error(user_version.error()));
    return Ids{static_cast<std::int32_t>(*application_id),
               static_cast<std::int32_t>(*user_version)};
}

Result<void> apply_pragmas(sqlite::Connection& connection) {
    if (auto r = connection.exec(kPragmas); !r) return std::unexpected(sqlite_error(r.error()));
    return {};
}

std::atomic<unsigned> temp_counter{0};

// A new empty file beside `path`, readable by its owner only; SQLite gives its journal the
// same mode.
Result<std::filesystem::path> create_temp_beside(const std::filesystem::path& path) {
    const std::filesystem::path dir = path.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path temp = base::temporary_path_beside(path, temp_counter.fetch_add(1));
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(io_error("create", temp));
        }
        // The umask can only narrow the mode, but make sure of it.
        const bool ok = ::fchmod(fd, 0600) == 0;
        const int saved = errno;
        ::close(fd);
        if (!ok) {
            ::unlink(temp.c_str());
            return std::unexpected(io_error("chmod", temp, saved));
        }
        return temp;
    }
    return std::unexpected(io_error("create", dir / ("." + path.filename().string()), EEXIST));
}

// A save killed part-way leaves its temporary copy of the wallet, seed and all, and the copy's
// journal; they are found again only by their names, and only beside this wallet.
void remove_stale_temporaries(const std::filesystem::path& path) {
    static constexpr std::string_view kJournal[] = {"-journal"};
    auto removed = base::remove_stale_temporaries(path, kJournal);
    if (!removed) {
        VM_WARN("failed to remove a stale temporary wallet file: {}", removed.error().what());
    } else if (*removed > 0) {
        VM_WARN("removed {} stale temporary wallet files", *removed);
    }
}

Result<void> sync_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(io_error("open", path));
    const bool ok = ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    if (!ok) return std::unexpected(io_error("sync", path, saved));
    return {};
}

// Fills the new database inside one transaction; on failure the transaction is rolled back.
Result<void> write_new(sqlite::Connection& connection, const Rows& rows) {
    auto fill = [&]() -> sqlite::Result<void> {
        if (auto r = connection.exec("BEGIN DEFERRED"); !r) return r;
        if (auto r = connection.exec(kCreateSchema); !r) return r;
        auto insert = connection.prepare(kInsert);
        if (!insert) return std::unexpected(insert.error());
        for (const Row& row : rows) {
            if (auto r = insert->bind_blob(1, row.key); !r) return r;
            if (auto r = insert->bind_blob(2, row.value); !r) return r;
            if (auto r = insert->step(); !r) return std::unexpected(r.error());
            insert->reset();
        }
        return connection.exec("COMMIT");
    };
    auto filled = fill();
    if (!filled) {
        if (!connection.autocommit()) (void)connection.exec("ROLLBACK");
        return std::unexpected(sqlite_error(filled.error()));
    }
    return {};
}

// Creates the new database in the (empty) file at `temp`. The connection is closed on return,
// before the file is renamed, so that no journal is left under the temporary name.
Result<void> build_file(const std::filesystem::path& temp, const Rows& rows) {
    auto connection = sqlite::Connection::open(temp, sqlite::OpenMode::ReadWrite);
    if (!connection) return std::unexpected(sqlite_error(connection.error()));
    if (auto r = apply_pragmas(*connection); !r) return r;
    if (auto r = write_new(*connection, rows); !r) return r;
    if (auto r = std::move(*connection).close(); !r) {
        return std::unexpected(sqlite_error(r.error()));
    }
    return {};
}

// Moves the finished file to `path` unless a file is there. A file system without the
// no-replace rename gets a hard link, which refuses an existing name just the same.
Result<void> move_without_replacing(const std::filesystem::path& from,
                                    const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (errno == EEXIST) return std::unexpected(Error{Exists{}});
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(io_error("rename", to));
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return std::unexpected(Error{Exists{}});
        return std::unexpected(io_error("link", to));
    }
    ::unlink(from.c_str());
    return {};
}

}  // namespace

std::string Error::what() const {
    struct Visitor {
        std::string operator()(const Sqlite& e) const { return "sqlite: " + e.error.what(); }
        std::string operator()(const WrongApplicationId& e) const {
            return fmt::format("wrong database application_id: expected {:#010x}, got {:#010x}",
                               static_cast<std::uint32_t>(e.expected),
                               static_cast<std::uint32_t>(e.got));
        }
        std::string operator()(const UnsupportedUserVersion& e) const {
            return fmt::format("unsupported database user_version: expected {}, got {}", e.expected,
                               e.got);
        }
        std::string operator()(const Io& e) const { return "io: " + e.error.what(); }
        std::string operator()(const Exists&) const { return "the file exists already"; }
    };
    return std::visit(Visitor{}, kind);
}

void wipe(Rows& rows) {
    for (Row& row : rows) {
        if (row.key.capacity() > 0) base::secure_wipe(row.key.data(), row.key.capacity());
        if (row.value.capacity() > 0) base::secure_wipe(row.value.data(), row.value.capacity());
    }
}

Result<Opened> KvDb::open(const std::filesystem::path& path) {
    remove_stale_temporaries(path);
    auto connection = sqlite::Connection::open(path, sqlite::OpenMode::ReadWrite);
    if (!connection) return std::unexpected(sqlite_error(connection.error()));
    // Refuse a foreign file before the pragmas below write to it.
    if (auto ids = read_header_ids(path)) {
        if (auto checked = check_ids(*ids); !checked) return std::unexpected(checked.error());
    }
    if (auto r = apply_pragmas(*connection); !r) return std::unexpected(r.error());
    // The header read above may have seen a page that a hot journal has since rolled back, or
    // no SQLite header at all; SQLite's own answer decides.
    auto ids = query_ids(*connection);
    if (!ids) return std::unexpected(ids.error());
    if (auto checked = check_ids(*ids); !checked) return std::unexpected(checked.error());
    auto rows = connection->query_blob_pairs<Row>(kSelectAll);
    if (!rows) return std::unexpected(sqlite_error(rows.error()));
    return Opened{KvDb(std::move(*connection)), std::move(*rows)};
}

Result<KvDb> KvDb::save(const std::filesystem::path& path, Rows rows, bool replace) {
    struct WipeOnExit {
        Rows& rows;
        ~WipeOnExit() { wipe(rows); }
    } wipe_on_exit{rows};

    remove_stale_temporaries(path);
    auto temp = create_temp_beside(path);
    if (!temp) return std::unexpected(temp.error());
    const std::filesystem::path journal = temp->string() + "-journal";
    auto discard_temp = [&] {
        ::unlink(journal.c_str());
        ::unlink(temp->c_str());
    };
    auto fail = [&](Error error) {
        discard_temp();
        return std::unexpected(std::move(error));
    };

    if (auto r = build_file(*temp, rows); !r) return fail(r.error());
    if (auto r = sync_file(*temp); !r) return fail(r.error());
    if (replace) {
        if (::rename(temp->c_str(), path.c_str()) != 0) return fail(io_error("rename", path));
    } else if (auto r = move_without_replacing(*temp, path); !r) {
        return fail(r.error());
    }
    if (auto r = base::sync_directory(path.parent_path()); !r) {
        return std::unexpected(Error{Io{r.error()}});
    }

    // Later updates must journal under the file's own name: a journal beside a name that no
    // longer exists would not be found after a crash, and the half-written file would be taken
    // as it is.
    auto connection = sqlite::Connection::open(path, sqlite::OpenMode::ReadWrite);
    if (!connection) return std::unexpected(sqlite_error(connection.error()));
    if (auto r = apply_pragmas(*connection); !r) return std::unexpected(r.error());
    return KvDb(std::move(*connection));
}

Result<void> KvDb::update(base::ByteSpan key, base::ByteSpan value) {
    auto upsert = connection_.prepare(kUpsert);
    if (!upsert) return std::unexpected(sqlite_error(upsert.error()));
    if (auto r = upsert->bind_blob(1, key); !r) return std::unexpected(sqlite_error(r.error()));
    if (auto r = upsert->bind_blob(2, value); !r) return std::unexpected(sqlite_error(r.error()));
    if (auto r = upsert->step(); !r) return std::unexpected(sqlite_error(r.error()));
    return {};
}

void KvDb::close() && {
    if (auto r = std::move(connection_).close(); !r) {
        VM_ERROR("failed to cleanly close the database: {}", r.error().what());
    }
}

}  // namespace velmarin_wallet::kvdb
