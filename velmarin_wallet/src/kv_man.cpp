#include "velmarin_wallet/src/kv_man.h"

#include <sys/stat.h>

#include <unordered_map>

#include "platform/base/src/assert.h"
#include "platform/base/src/secret.h"

namespace velmarin_wallet::kv_man {

namespace {

using Item = std::pair<ReqId, Request>;

// What the manager keeps per open file; the path serves the same-file test of later saves.
struct OpenDb {
    kvdb::KvDb db;
    std::filesystem::path path;
};

// Whether both paths name one existing file, however they are spelt. A path that cannot be
// looked up (typically a new file) names a different one.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void wipe(base::Bytes& bytes) {
    if (bytes.capacity() > 0) base::secure_wipe(bytes.data(), bytes.capacity());
}

Error kvdb_error(kvdb::Error error) {
    return Error{Kvdb{std::move(error)}};
}

// The table of open files; lives on the manager's thread only.
class Table {
public:
    Result handle(Save& save) {
        if (is_open(save.path)) {
            kvdb::wipe(save.rows);
            return std::unexpected(Error{AlreadyOpen{}});
        }
        auto db = kvdb::KvDb::save(save.path, std::move(save.rows), save.replace);
        if (!db) return std::unexpected(kvdb_error(std::move(db).error()));
        return Saved{add_db(std::move(*db), std::move(save.path))};
    }

    Result handle(Open& open) {
        // Two handles on one file would let two account loops write the same caches.
        if (is_open(open.path)) return std::unexpected(Error{AlreadyOpen{}});
        auto opened = kvdb::KvDb::open(open.path);
        if (!opened) return std::unexpected(kvdb_error(std::move(opened).error()));
        const DbId id = add_db(std::move(opened->db), std::move(open.path));
        return Opened{id, std::move(opened->rows)};
    }

    Result handle(Update& update) {
        auto found = dbs_.find(update.db);
        Result result = Updated{};
        if (found == dbs_.end()) {
            result = std::unexpected(Error{NotOpen{}});
        } else if (auto written = found->second.db.update(update.key, update.value); !written) {
            result = std::unexpected(kvdb_error(std::move(written).error()));
        }
        wipe(update.value);
        return result;
    }

    Result handle(Close& close) {
        // Dropping the file closes its connection; a complaint while closing is of no use here.
        if (dbs_.erase(close.db) == 0) return std::unexpected(Error{NotOpen{}});
        return Closed{};
    }

    // Whether `path` names a file that is open under any spelling of its path.
    bool is_open(const std::filesystem::path& path) const {
        for (const auto& [id, open] : dbs_) {
            if (same_file(path, open.path)) return true;
        }
        return false;
    }

    void close_all() {
        for (auto& [id, open] : dbs_) std::move(open.db).close();
        dbs_.clear();
    }

private:
    DbId add_db(kvdb::KvDb db, std::filesystem::path path) {
        const DbId id{++last_id_};
        const bool inserted = dbs_.emplace(id, OpenDb{std::move(db), std::move(path)}).second;
        VM_ASSERT(inserted, "assertion failed: old_value.is_none()");
        return id;
    }

    std::unordered_map<DbId, OpenDb> dbs_;
    std::uint64_t last_id_ = 0;
};

void run(net::Receiver<Item> receiver, Callback callback) {
    Table table;
    while (auto item = receiver.receive_blocking()) {
        Result result =
            std::visit([&](auto& request) { return table.handle(request); }, item->second);
        callback(item->first, std::move(result));
    }
    table.close_all();
}

}  // namespace

std::string Error::what() const {
    struct Visitor {
        std::string operator()(const Kvdb& e) const { return e.error.what(); }
        std::string operator()(const AlreadyOpen&) const { return "the file is already open"; }
        std::string operator()(const NotOpen&) const { return "the file is not open"; }
    };
    return std::visit(Visitor{}, kind);
}

KvManager::KvManager(Callback callback)
    : thread_([callback = std::move(callback)](net::Receiver<Item> receiver) mutable {
          run(std::move(receiver), std::move(callback));
      }) {}

void KvManager::send(ReqId id, Request request) {
    thread_.send(Item{id, std::move(request)});
}

void KvManager::shutdown() && {
    thread_.shutdown();
}

}  // namespace velmarin_wallet::kv_man
