// A trading server on 127.0.0.1 for the tests of the server session: the websocket endpoint of the
// server API, plain or TLS with a certificate of the test authority. It reads each request
// envelope, {"Request":[ID,{"<Method>":PAYLOAD}]}, records it, and answers as the test scripted
// per method: {"Response":[ID,RESULT]}, now or later, with another id or none. The login is
// accepted until the test says otherwise; every other method goes unanswered until scripted.
// Notifications and faults (binary frames, invalid texts, closes, drops, a connection that
// reads no more) come whenever the test asks.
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

#include "testing/fakes/fake_ws/src/server.h"
#include "testing/support/test_ca/src/test_ca.h"

namespace fake_trading_server {

// {"Ok":{"<method>":<payload>}}: a result of the method.
std::string ok(std::string_view method, std::string_view payload = "null");
// {"Err":{"code":"<code>","message":"<message>"}}: an error answer.
std::string err(std::string_view code, std::string_view message);

struct Answer {
    enum class Id {
        Same,     // the request's own
        Unknown,  // one that no request had
        None,     // null
    };
    std::string result;  // see ok() and err()
    Id id = Id::Same;
    std::chrono::milliseconds delay{0};
};

// A request as received.
struct Request {
    std::size_t connection;  // its number, counted from 0 in the order of handshakes
    std::string text;
    std::optional<std::int64_t> id{};  // its Int id
    std::string method{};              // empty when the text is no request envelope
    std::string payload{};             // the payload's JSON text
};

// The fields of a LoginClient request.
struct Login {
    std::optional<std::string> api_key;
    std::optional<std::string> cookie;
    std::string user_agent;
    std::string version;
    friend bool operator==(const Login&, const Login&) = default;
};

struct Options {
    std::optional<test_ca::Issued> tls{};
};

class Server {
public:
    explicit Server(Options options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // "ws://127.0.0.1:<port>" (or wss), without a path: what the session's settings take.
    std::string base_url() const;
    std::uint16_t port() const;

    // Answers every request of `method` with `answer`; nothing leaves them unanswered. A market
    // request's own method, as "Market.get_quote", is answered before "Market".
    void answer(std::string method, std::optional<Answer> answer);
    // The login's answer: a result with a cookie (the default), an error, or none.
    void accept_login();
    void refuse_login(std::string_view code, std::string_view message);
    void ignore_login();
    // Answers the next login, then reads no more on that connection: its pings go unanswered.
    void stop_reading_after_login();

    // {"Notification":{"<kind>":<payload>}} on every open connection.
    void notify(std::string_view kind, std::string_view payload);
    // Any frame on every open connection: a binary frame, an invalid text, a Close.
    void push(fake_ws::Frame frame);
    // Ends every open connection without a close frame.
    void drop();
    // Stops reading once the frame each connection waits for has arrived.
    void stop_reading();

    // Answers plain HTTP requests on the same port (the payjoin service's, say) through
    // `handler`; until one is set they get 404.
    void serve_http(fake_ws::HttpHandler handler);

    std::vector<Request> requests() const;
    std::vector<Login> logins() const;
    fake_ws::Record record() const;
    // Waits until `done` holds for the requests received so far, at most `bound`. `done` runs
    // under the lock of the recorded requests: it must look only at the list it is given, since
    // calling `requests()`, `logins()` or `record()` from it deadlocks.
    bool wait_for_requests(const std::function<bool(const std::vector<Request>&)>& done,
                           std::chrono::milliseconds bound = std::chrono::seconds(5)) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fake_trading_server
