// The key-value manager: every wallet-file operation of the process, on one thread of its own.
// Requests are queued and handled one at a time in the order sent; each is answered exactly once
// through the callback, on the manager's thread.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <variant>

#include "platform/base/src/bytes.h"
#include "velmarin_wallet/src/kvdb.h"
#include "velmarin_wallet/src/request_thread.h"

namespace velmarin_wallet::kv_man {

// Chosen by the caller and echoed in the answer.
using ReqId = std::uint64_t;

// Names one open file. Counted from 1 and never reused while the manager lives.
struct DbId {
    std::uint64_t value = 0;
    friend auto operator<=>(const DbId&, const DbId&) = default;
};

using kvdb::Row;
using kvdb::Rows;

// Creates a new file at `path` holding exactly `rows`, and keeps it open. A file at `path` that
// is not open is replaced, unless `replace` is false: then it fails the save and stays as it is.
struct Save {
    std::filesystem::path path;
    Rows rows;
    bool replace = true;
};
// Opens an existing file, reads all its rows and keeps it open.
struct Open {
    std::filesystem::path path;
};
// Writes one row into an open file (insert or replace).
struct Update {
    DbId db;
    base::Bytes key;
    base::Bytes value;
};
// Closes an open file.
struct Close {
    DbId db;
};
using Request = std::variant<Save, Open, Update, Close>;

struct Saved {
    DbId db;
    friend bool operator==(const Saved&, const Saved&) = default;
};
struct Opened {
    DbId db;
    Rows rows;  // ascending key order
    friend bool operator==(const Opened&, const Opened&) = default;
};
struct Updated {
    friend bool operator==(const Updated&, const Updated&) = default;
};
struct Closed {
    friend bool operator==(const Closed&, const Closed&) = default;
};
using Response = std::variant<Saved, Opened, Updated, Closed>;

struct Kvdb {
    kvdb::Error error;
    friend bool operator==(const Kvdb&, const Kvdb&) = default;
};
struct AlreadyOpen {
    friend bool operator==(const AlreadyOpen&, const AlreadyOpen&) = default;
};
struct NotOpen {
    friend bool operator==(const NotOpen&, const NotOpen&) = default;
};

struct Error {
    std::variant<Kvdb, AlreadyOpen, NotOpen> kind;

    // The file error's own text, "the file is already open" or "the file is not open".
    std::string what() const;
    friend bool operator==(const Error&, const Error&) = default;
};

using Result = std::expected<Response, Error>;

// Receives every answer on the manager's thread. It must not block: it only posts the answer to
// the caller's own queue.
using Callback = std::move_only_function<void(ReqId, Result)>;

class KvManager {
public:
    // Starts the manager's thread, which owns the open files and the callback.
    explicit KvManager(Callback callback);

    // Queues a request and returns at once. Callable from any thread, until `shutdown`.
    void send(ReqId id, Request request);

    // Closes the request line and waits until the thread has answered what was queued and closed
    // every open file. It blocks, so an async caller runs it on its blocking pool.
    void shutdown() &&;

    // Dropping the manager closes the request line too, and likewise waits for the thread.

private:
    request_thread::RequestThread<std::pair<ReqId, Request>> thread_;
};

}  // namespace velmarin_wallet::kv_man

template <>
struct std::hash<velmarin_wallet::kv_man::DbId> {
    std::size_t operator()(const velmarin_wallet::kv_man::DbId& id) const noexcept {
        return std::hash<std::uint64_t>{}(id.value);
    }
};
