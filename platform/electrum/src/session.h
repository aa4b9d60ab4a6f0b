// One client's connection to its server and the calls in flight on it, run by an I/O thread of
// its own. Calls are sent as they come (many may be waiting at once) and their answers matched
// by id; pushed notifications are queued for the owner to take. A broken connection fails every
// call waiting on it, and the next call opens a new one.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/electrum/src/endpoint.h"
#include "platform/electrum/src/error.h"
#include "platform/electrum/src/jsonrpc.h"
#include "platform/electrum/src/replies.h"
#include "platform/net/src/socks5.h"

namespace electrum::detail {

struct Settings {
    std::optional<net::socks5::Proxy> proxy;
    std::chrono::milliseconds timeout{30'000};
    std::string client_name;
    std::string protocol_version;
};

// The answer to one request: its result, or the server's error object.
struct Reply {
    bool is_error = false;
    std::string body;
};
using Replies = std::vector<Reply>;
using CallResult = std::expected<Replies, Error>;
using CallDone = std::move_only_function<void(CallResult&&)>;
using ConnectDone = std::move_only_function<void(std::expected<ServerVersion, Error>&&)>;
// Told of each reply of a call as soon as it is read, while later replies (even of the same
// line) may still be coming in: the request's place in the call and the reply, whose body it
// may take. Runs on the I/O thread, once per place and connection.
using ReplyArrived = std::function<void(std::size_t, Reply&)>;

class Session {
public:
    Session(Endpoint endpoint, Settings settings);
    // Fails what is still waiting and stops the I/O thread.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Sends `requests` as one line, a batch when `batch` is set, connecting first when there is
    // no connection. `done` runs once on the I/O thread with every reply, in request order, or
    // with the failure of the connection it was sent on.
    // With `arrived`, each reply is shown to it first, as soon as it is read.
    void submit(std::vector<jsonrpc::Request> requests, bool batch, CallDone done,
                ReplyArrived arrived = {});
    // Makes sure there is a connection; `done` gets the server's version or the failure.
    void connect(ConnectDone done);

    std::vector<HeaderNotification> take_header_notifications();
    std::vector<ScriptHashNotification> take_script_hash_notifications();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace electrum::detail
