// The websocket manager: every websocket connection of the sessions (trading server, AMP0), each
// served by a task of its own, addressed by ids the callers take themselves and reported through
// one callback. It never retries and logs nothing; reconnecting is the sessions' business.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/net/src/runtime.h"
#include "platform/net/src/socks5.h"
#include "platform/net/src/ws_message.h"
#include "velmarin_types/src/proxy_address.h"

namespace velmarin_wallet::ws_mng {

// Names one connection. Ids come from one process-wide counter, so an id never repeats within a
// run.
struct WsId {
    std::uint64_t value = 0;

    // The next id of the process-wide counter (0 first). Safe from any thread.
    static WsId make();

    friend auto operator<=>(const WsId&, const WsId&) = default;
};

// "WsId(3)".
std::string debug_text(WsId id);

// The messages are those of the websocket client: text, binary, ping and pong.
using net::ws::Binary;
using net::ws::Ping;
using net::ws::Pong;
using net::ws::Text;
using Message = net::ws::Message;

struct ConnectParams {
    std::string url;                     // "ws" or "wss"; without a port, 80 or 443
    std::vector<std::string> protocols;  // subprotocols to request; may be empty
    // The whole connect: proxy, TLS and handshake. A close waits as long for the server's end.
    std::chrono::nanoseconds timeout = std::chrono::seconds(30);
    std::optional<velmarin_types::proxy_address::ProxyAddress> proxy;  // SOCKS5; none: direct
    friend bool operator==(const ConnectParams&, const ConnectParams&) = default;
};

// Commands. Connect with the id of a live connection replaces that connection; Send and Close
// given before Connected wait and are carried out once the connection is open.
struct Connect {
    std::unique_ptr<ConnectParams> params;
    friend bool operator==(const Connect& a, const Connect& b) {
        return a.params && b.params ? *a.params == *b.params : a.params == b.params;
    }
};
struct Send {
    Message message;
    friend bool operator==(const Send&, const Send&) = default;
};
// Sends a close and ends the connection once the server has ended it.
struct Close {
    friend bool operator==(const Close&, const Close&) = default;
};
using Command = std::variant<Connect, Send, Close>;

// Connection failures.
struct WebSocket {
    std::string message;  // the websocket client's text
    friend bool operator==(const WebSocket&, const WebSocket&) = default;
};
struct Timeout {
    friend bool operator==(const Timeout&, const Timeout&) = default;
};
struct Socks5 {
    net::socks5::Error error;
    friend bool operator==(const Socks5&, const Socks5&) = default;
};
struct Error : std::variant<WebSocket, Timeout, Socks5> {
    using variant::variant;
    // "WebSocket error: …", "connection timeout" or "SOCKS5 error: …".
    std::string what() const;
};

// Events. Each connection gets ConnectFailed alone, or Connected, any number of Received and
// one Disconnected, in this order; a connection replaced or dropped at shutdown gets nothing more.
struct Connected {
    std::optional<std::string> protocol;  // the server's choice, when it is readable text
    friend bool operator==(const Connected&, const Connected&) = default;
};
struct ConnectFailed {
    Error error;
    friend bool operator==(const ConnectFailed&, const ConnectFailed&) = default;
};
struct Received {
    Message message;
    friend bool operator==(const Received&, const Received&) = default;
};
// An open connection ended: none when in order (the server closed, or the stream ended).
struct Disconnected {
    std::optional<Error> error;
    friend bool operator==(const Disconnected&, const Disconnected&) = default;
};
using Event = std::variant<Connected, ConnectFailed, Received, Disconnected>;

// Called from the connection tasks: at once for different connections, in order for one.
using Callback = std::function<void(WsId, Event)>;

// A handle of the manager's loop. Copies share the loop, which ends when the last handle is
// dropped and takes every connection down with it, without events.
class WsMng {
public:
    // Spawns the loop on `runtime`; `callback` gets every event of every connection.
    WsMng(net::Runtime& runtime, Callback callback);

    // Queues the command and returns at once. Commands for unknown or ended connections, and any
    // command once the loop has ended, are dropped without a report. Safe from any thread.
    void send(WsId id, Command command) const;

    // What the loop takes from its queue, and the shared owner of the queue's sending end: the
    // manager's own, named here for its implementation.
    struct Item;
    struct Owner;

private:
    std::shared_ptr<Owner> owner_;
};

}  // namespace velmarin_wallet::ws_mng

template <>
struct std::hash<velmarin_wallet::ws_mng::WsId> {
    std::size_t operator()(velmarin_wallet::ws_mng::WsId id) const noexcept {
        return std::hash<std::uint64_t>{}(id.value);
    }
};
