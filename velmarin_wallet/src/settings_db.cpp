#include "velmarin_wallet/src/settings_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"

namespace velmarin_wallet::settings_db {

namespace {

constexpr std::string_view kLogTarget = "velmarin_wallet::settings_db";

constexpr std::string_view kPragmas = "PRAGMA journal_mode=WAL; PRAGMA synchronous=EXTRA;";
constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS settings (k BLOB PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID, "
    "STRICT";
constexpr std::string_view kSelectAll = "SELECT k, v FROM settings ORDER BY k";
constexpr std::string_view kUpsert =
    "INSERT INTO settings (k, v) VALUES (?1, ?2) ON CONFLICT(k) DO UPDATE SET v = excluded.v";

using Request = std::pair<ReqId, Item>;

// The settings list the wallets' paths and the proxy, so the file is its owner's alone, as every
// other file of the data directory is. SQLite gives the journal, the write-ahead log and its
// index the mode of the database file, but files made by an earlier run keep their own. A
// failure here is logged only: SQLite then reports what keeps it from the file, if anything.
void make_private(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (::fchmod(fd, 0600) != 0) {
            VM_WARN("failed to make the settings private: {}", std::strerror(errno));
        }
        ::close(fd);
    }
    for (std::string_view suffix : {"-journal", "-wal", "-shm"}) {
        const std::string companion = path.string() + std::string(suffix);
        if (::chmod(companion.c_str(), 0600) != 0 && errno != ENOENT) {
            VM_WARN("failed to make the settings private: {}", std::strerror(errno));
        }
    }
}

Result write(sqlite::Statement& upsert, const Item& item) {
    auto written = [&]() -> Result {
        if (auto r = upsert.bind_blob(1, item.k); !r) return r;
        if (auto r = upsert.bind_blob(2, item.v); !r) return r;
        if (auto r = upsert.step(); !r) return std::unexpected(r.error());
        return {};
    }();
    upsert.reset();
    return written;
}

void run(sqlite::Connection connection, net::Receiver<Request> receiver, Callback callback) {
    {
        auto upsert = connection.prepare(kUpsert);
        VM_ASSERT(upsert.has_value(), "prepare SQL statement failed unexpectedly");
        while (auto request = receiver.receive_blocking()) {
            Result written = write(*upsert, request->second);
            // The caller learns of it too, but a lost setting must also show in the log.
            if (!written) VM_ERROR("failed to write a setting: {}", written.error().what());
            callback(request->first, std::move(written));
        }
    }
    if (auto closed = std::move(connection).close(); !closed) {
        VM_ERROR("failed to cleanly close the database: {}", closed.error().what());
    }
}

}  // namespace

std::expected<Started, Error> SettingsDb::start(const std::filesystem::path& path,
                                                Callback callback) {
    make_private(path);
    auto connection = sqlite::Connection::open(path, sqlite::OpenMode::ReadWriteCreate);
    if (!connection) return std::unexpected(connection.error());
    if (auto r = connection->exec(kPragmas); !r) return std::unexpected(r.error());
    if (auto r = connection->exec(kCreateTable); !r) return std::unexpected(r.error());
    auto items = connection->query_blob_pairs<Item>(kSelectAll);
    if (!items) return std::unexpected(items.error());

    SettingsDb db{Thread([connection = std::move(*connection),
                          callback = std::move(callback)](net::Receiver<Request> receiver) mutable {
        run(std::move(connection), std::move(receiver), std::move(callback));
    })};
    return Started{std::move(db), std::move(*items)};
}

void SettingsDb::send(ReqId id, Item item) {
    thread_.send(Request{id, std::move(item)});
}

void SettingsDb::shutdown() && {
    thread_.shutdown();
}

}  // namespace velmarin_wallet::settings_db
