// A websocket client connection (RFC 6455) over TCP or TLS, optionally through a SOCKS5 proxy,
// for coroutine code on the runtime. Pings from the server are answered and close frames
// acknowledged on their own; the caller sees every data and control message.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/net/src/async.h"
#include "platform/net/src/socks5.h"
#include "platform/net/src/ws_message.h"

namespace net::ws {

// The options have a constructor on purpose: GCC 12 miscompiles aggregate temporaries inside a
// co_await expression (see "platform/net/src/ws_message.h").
struct ConnectOptions {
    explicit ConnectOptions(std::string url_, std::vector<std::string> protocols_ = {},
                            std::chrono::milliseconds timeout_ = std::chrono::seconds(30),
                            std::optional<socks5::Proxy> proxy_ = std::nullopt)
        : url(std::move(url_)),
          protocols(std::move(protocols_)),
          timeout(timeout_),
          proxy(std::move(proxy_)) {}

    std::string url;                     // "ws" or "wss"; without a port, 80 or 443
    std::vector<std::string> protocols;  // subprotocols to offer, in order of preference
    std::chrono::milliseconds timeout;   // the whole connect, TLS and handshake included
    std::optional<socks5::Proxy> proxy;
};

struct Error {
    enum class Kind {
        Url,        // not a websocket URL
        Io,         // resolving, reaching the server or the proxy, reading or writing
        Socks5,     // the proxy refused, or spoke no SOCKS5
        Tls,        // the handshake failed or the server certificate was refused
        Handshake,  // the server did not upgrade the connection
        Protocol,   // a subprotocol the rules forbid, or a message that cannot be sent
        Timeout,    // the connect, or the server's answer to our close, did not come in time
    };
    Kind kind;
    std::string message;
    std::optional<socks5::Error> socks5{};  // the proxy's refusal (Socks5)

    std::string what() const { return message; }
    friend bool operator==(const Error&, const Error&) = default;
};

class Connection {
public:
    struct Impl;

    // Opens a connection: the server (or the proxy, which is asked for the host by name),
    // TLS for "wss" with the URL's host as the expected name, then the websocket handshake with
    // "Sec-WebSocket-Protocol" listing `options.protocols` when there are any. The server's
    // choice must be one of them, and there must be one exactly when some were offered.
    static Task<std::expected<std::unique_ptr<Connection>, Error>> connect(ConnectOptions options);

    explicit Connection(std::shared_ptr<Impl> impl);
    // Drops the connection at once, without a close handshake.
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The subprotocol the server chose.
    const std::optional<std::string>& subprotocol() const;

    // The next message. Nothing once the connection ended in order (a close handshake, or the
    // server ending the stream); an error when it broke. One receive at a time.
    Task<std::expected<std::optional<Message>, Error>> receive();

    // Sends one message. One send or close at a time.
    Task<std::expected<void, Error>> send(Message message);

    // Sends a close frame without code or reason and waits for the server's answer; receive()
    // then ends in order. Nothing may be sent afterwards.
    Task<std::expected<void, Error>> close();

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace net::ws
