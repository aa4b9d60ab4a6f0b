// The settings database: read whole once at start-up, then written one entry per request on a
// thread of its own. Entries are opaque byte strings, only ever inserted or replaced.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "platform/base/src/bytes.h"
#include "velmarin_wallet/src/request_thread.h"
#include "velmarin_wallet/src/sqlite.h"

namespace velmarin_wallet::settings_db {

// One entry: its key and value bytes.
struct Item {
    base::Bytes k;
    base::Bytes v;
    friend bool operator==(const Item&, const Item&) = default;
};

// Chosen by the caller and echoed in the answer.
using ReqId = std::uint64_t;

using Error = sqlite::Error;
using Result = std::expected<void, Error>;

// Receives the outcome of every write on the writer thread. It must not block: it only posts the
// answer to the caller's own queue.
using Callback = std::move_only_function<void(ReqId, Result)>;

struct Started;

class SettingsDb {
public:
    // Opens the database at `path`, creating it when missing, reads every entry (ascending key
    // order) and starts the writer thread, which owns the connection and the callback from then
    // on. On error nothing keeps running and the callback is dropped.
    static std::expected<Started, Error> start(const std::filesystem::path& path,
                                               Callback callback);

    // Queues a write of `item` and returns at once; writes are applied in the order sent, so the
    // last write of a key wins. Callable from any thread, until `shutdown`.
    void send(ReqId id, Item item);

    // Closes the request line and waits until the thread has done every queued write and closed
    // the database. It blocks, so an async caller runs it on its blocking pool.
    void shutdown() &&;

    // Dropping the handle closes the request line too, and likewise waits for the thread.

private:
    using Thread = request_thread::RequestThread<std::pair<ReqId, Item>>;
    explicit SettingsDb(Thread thread) : thread_(std::move(thread)) {}

    Thread thread_;
};

struct Started {
    SettingsDb db;
    std::vector<Item> items;
};

}  // namespace velmarin_wallet::settings_db
