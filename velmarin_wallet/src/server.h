// The session with the trading server: one websocket of JSON texts, a login after every connect,
// requests matched to their answers by id with a time-out each, notifications passed on, a
// keep-alive ping, and reconnects with a growing back-off after any failure.
//
// The session does no I/O: every call appends effects that the caller executes in order
// (websocket commands to the websocket manager, timers to the timer manager, events to the
// wallet model), and the caller feeds back the events of the connections and the expiries of the
// timers that this session asked for.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/base/src/secret.h"
#include "velmarin_api/src/error.h"
#include "velmarin_api/src/notification.h"
#include "velmarin_api/src/request.h"
#include "velmarin_api/src/request_id.h"
#include "velmarin_api/src/response.h"
#include "velmarin_types/src/proxy_address.h"
#include "velmarin_wallet/src/timer_mng.h"
#include "velmarin_wallet/src/ws_mng.h"

namespace velmarin_wallet::server {

using timer_mng::Duration;
using timer_mng::TimerId;
using ws_mng::WsId;

// The key that identifies this program to the trading server: 64 hexadecimal digits, set when
// the program is built. It is a deployment value, not a user's secret, but it is kept out of the
// logs all the same.
extern const std::string_view kClientApiKey;

inline constexpr Duration kRequestTimeout = std::chrono::seconds(60);
inline constexpr Duration kPingInterval = std::chrono::seconds(30);
inline constexpr Duration kConnectTimeout = std::chrono::seconds(30);
inline constexpr Duration kFirstBackoff = std::chrono::seconds(1);
inline constexpr Duration kMaxBackoff = std::chrono::seconds(60);

struct Config {
    std::string url;         // the network's base websocket URL, with or without trailing "/"
    std::string user_agent;  // "VelmarinDesktop"
    std::string version;     // "0.1.0"
    std::optional<base::Secret<std::string>> api_key;
    std::optional<velmarin_types::proxy_address::ProxyAddress> proxy;  // SOCKS5; none: direct
};

// The caller's id of a request, returned with its answer.
struct ReqId {
    std::uint64_t value = 0;
    friend auto operator<=>(const ReqId&, const ReqId&) = default;
};

// "ReqId(5)".
std::string debug_text(ReqId id);

namespace error {
struct Server {
    velmarin_api::Error error;
    friend bool operator==(const Server&, const Server&) = default;
};
struct Protocol {
    std::string text;
    friend bool operator==(const Protocol&, const Protocol&) = default;
};
struct RequestTimeout {
    friend bool operator==(const RequestTimeout&, const RequestTimeout&) = default;
};
struct NotConnected {
    friend bool operator==(const NotConnected&, const NotConnected&) = default;
};
struct Connection {
    std::string text;
    friend bool operator==(const Connection&, const Connection&) = default;
};
}  // namespace error

struct Error : std::variant<error::Server, error::Protocol, error::RequestTimeout,
                            error::NotConnected, error::Connection> {
    using variant::variant;
    // "server error: …", "protocol error: …", "request timeout", "not connected" or
    // "connection error: …".
    std::string what() const;
};

// What a request ends with: the server's answer, or why there is none.
using Result = std::variant<velmarin_api::Response, Error>;

namespace event {
// The login exchange finished; requests can be sent.
struct Connected {};
// The connection was lost; `error` is the display text of the cause.
struct Disconnected {
    std::string error;
};
struct Response {
    ReqId req_id;
    std::unique_ptr<Result> result;
};
struct Notification {
    std::unique_ptr<velmarin_api::Notification> notification;
};
}  // namespace event

using Event =
    std::variant<event::Connected, event::Disconnected, event::Response, event::Notification>;

namespace input {
struct Ws {
    WsId ws;
    ws_mng::Event event;
};
struct Timer {
    TimerId timer;
};
}  // namespace input

using Input = std::variant<input::Ws, input::Timer>;

namespace effect {
struct Ws {
    WsId ws;
    ws_mng::Command command;
};
struct StartTimer {
    TimerId timer;
    Duration duration;
};
struct Event {
    server::Event event;
};
}  // namespace effect

using Effect = std::variant<effect::Ws, effect::StartTimer, effect::Event>;
using Effects = std::vector<Effect>;

// The value of each state is that of the session's state byte.
enum class State : std::uint8_t {
    Stopped = 0,
    Waiting = 1,  // for the reconnect timer
    Connecting = 2,
    LoggingIn = 3,
    Ready = 4,
};

namespace timer_kind {
struct Request {
    velmarin_api::RequestId id;  // the answer's time-out
};
struct Reconnect {};
struct Ping {};
}  // namespace timer_kind

using TimerKind = std::variant<timer_kind::Request, timer_kind::Reconnect, timer_kind::Ping>;

// A sent request waiting for its answer: the login (no caller id) or a caller's request.
struct Pending {
    std::optional<ReqId> req_id;
    TimerId timer;
};

class Server {
public:
    // A stopped session.
    explicit Server(Config config);

    // Connects, when stopped; otherwise does nothing.
    void start(Effects& effects);
    // Answers every pending request with "not connected", closes the connection and stops.
    // Reports no Disconnected.
    void stop(Effects& effects);
    // Sends `request` when ready; otherwise answers it at once with "not connected". Requests
    // are never queued.
    void request(ReqId req_id, velmarin_api::Request request, Effects& effects);
    // One event of a connection this session opened, or the expiry of a timer it started;
    // anything else is ignored.
    void update(Input input, Effects& effects);

    State state() const { return state_; }
    // The URL the session connects to.
    const std::string& url() const { return url_; }

private:
    void connect(Effects& effects);
    void send(std::optional<ReqId> req_id, velmarin_api::Request request, Effects& effects);
    TimerId start_timer(TimerKind kind, Duration duration, Effects& effects);
    void on_ws_event(ws_mng::Event event, Effects& effects);
    void on_text(std::string_view text, Effects& effects);
    void on_timer(TimerId timer, Effects& effects);
    void finish_pending(const Pending& pending, Result result, Effects& effects);
    void on_login_answer(const Result& result, Effects& effects);
    void fail(const Error& error, Effects& effects);
    void reset(const Error& error, Effects& effects);

    Config config_;
    std::string url_;
    std::optional<WsId> ws_;
    Duration backoff_ = kFirstBackoff;
    std::unordered_map<TimerId, TimerKind> timers_;
    std::int64_t next_request_id_ = 1;
    std::map<velmarin_api::RequestId, Pending> pending_;
    bool ping_outstanding_ = false;
    State state_ = State::Stopped;
};

}  // namespace velmarin_wallet::server
