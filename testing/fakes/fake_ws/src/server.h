// A websocket server on 127.0.0.1 (RFC 6455), plain or TLS with a certificate of the test
// authority. It picks a subprotocol as a server does (the first one offered that it speaks),
// answers each data message through the test's script (an echo until one is set), and records
// handshakes, every frame received and connections that ended. The test can also send on an open
// connection at any time, drop connections without a close, and make them stop reading.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/support/test_ca/src/test_ca.h"

namespace fake_ws {

struct Frame {
    enum class Kind { Text, Binary, Ping, Pong, Close };
    Kind kind;
    std::string data{};
    friend bool operator==(const Frame&, const Frame&) = default;
};

struct Handshake {
    std::string target;                      // path and query asked for
    std::optional<std::string> protocols{};  // the client's Sec-WebSocket-Protocol
    std::optional<std::string> host{};       // the client's Host
};

struct Record {
    // One per connection that reached the handshake; a connection's number is its index here.
    std::vector<Handshake> handshakes;
    std::vector<Frame> received;  // data and control frames, in order; Close when the client closed
    int ended = 0;                // connections that are over
};

struct Options {
    std::optional<test_ca::Issued> tls{};
    std::vector<std::string> subprotocols{};
    // Answers with this subprotocol whatever the client offered.
    std::optional<std::string> force_subprotocol{};
    // Accepts connections and never answers the handshake: for time-outs.
    bool silent = false;
};

// A plain HTTP request on the websocket's listener (one that asks for no upgrade), and its
// answer: for services that serve a websocket and HTTPS calls at one base address.
struct HttpRequest {
    std::string method;
    std::string target;
    std::string body;
    std::optional<std::string> content_type{};  // the request's Content-Type
};
struct HttpReply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body{};
};
using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

// What to send back for a data frame: Text, Binary, Ping and Pong frames are sent, Close starts
// the close handshake with code 1000. Frames are sent in order, after anything sent before.
using Script = std::function<std::vector<Frame>(const Frame&)>;
// The same, told which connection the frame came on.
using ConnectionScript = std::function<std::vector<Frame>(std::size_t connection, const Frame&)>;

class Server {
public:
    explicit Server(Options options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void script(Script script);
    void script_connections(ConnectionScript script);
    // Answers plain HTTP requests through `handler`; until one is set they get 404.
    void serve_http(HttpHandler handler);

    // Sends `frame` on connection `connection` after `delay`, if it is still open then.
    void send(std::size_t connection, Frame frame,
              std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Sends `frame` on every open connection.
    void push(Frame frame);
    // Ends every open connection at the TCP level, without a close frame.
    void drop();
    // Stops reading on every open connection, so that their pings go unanswered and their
    // frames pile up unread. From a script this takes effect before the next read; from the
    // test's thread, once the frame a connection is waiting for has arrived.
    void stop_reading();

    std::uint16_t port() const;
    // "ws://127.0.0.1:<port>" (or wss) followed by `path`.
    std::string url(std::string_view path = "/") const;
    Record record() const;
    // Waits until `done` holds for the record, at most `bound`.
    bool wait_for(const std::function<bool(const Record&)>& done,
                  std::chrono::milliseconds bound = std::chrono::seconds(5)) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fake_ws
