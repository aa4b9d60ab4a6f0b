/*
 * Turns each text frame from the websocket server into a parsed request, records it, and looks up
 * the scripted answer by method name. on_frame() does this on the websocket service's thread and
 * either returns the reply or schedules it for later. The test's thread edits the script through
 * answer() and its shorthands. The script and the one-shot login flag share one mutex, while the
 * recorded requests and logins have a lock of their own. Notifications, drops and plain HTTP go
 * straight to the websocket server.
 */
#include "testing/fakes/fake_trading_server/src/server.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "testing/support/loopback/src/service.h"

namespace fake_trading_server {

namespace {

using Json = nlohmann::json;
using fake_ws::Frame;

// Far from any id a session sends, so that it matches none.
constexpr std::int64_t kUnknownIdOffset = 1'000'000'000;

// Dumping through the JSON library adds the quotes and escapes what needs it: a"b becomes "a\"b".
// Text that is not valid UTF-8 makes dump() throw.
std::string quoted(std::string_view text) {
    return Json(std::string(text)).dump();
}

// A missing field and one that is not a string, such as null, both give nothing.
std::optional<std::string> optional_text(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Kept under one lock so that a login and its request appear together.
struct Recorded {
    std::vector<Request> requests;
    std::vector<Login> logins;
};

// The request read from a text, or nothing when the text is no request envelope.
std::optional<Request> read_request(std::size_t connection, const std::string& text) {
    // Parsing without exceptions yields a discarded value for bad JSON. As an example,
    // {"Request":[{"Int":7},{"Market":{"get_quote":{}}}]} gives id 7, method "Market" and payload
    // {"get_quote":{}}.
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object() || json.size() != 1 || !json.contains("Request")) {
        return std::nullopt;
    }
    const Json& body = json["Request"];
    if (!body.is_array() || body.size() != 2 || !body[1].is_object() || body[1].size() != 1) {
        return std::nullopt;
    }
    Request request{connection, text};
    // A const Json must not be indexed with a missing key, hence contains() first. An id of
    // another form leaves `id` empty, but the request still counts.
    if (body[0].is_object() && body[0].contains("Int") && body[0]["Int"].is_number_integer()) {
        request.id = body[0]["Int"].get<std::int64_t>();
    }
    request.method = body[1].begin().key();
    // Written anew from the parsed value, so spacing and key order can differ from what was sent;
    // `text` keeps the original.
    request.payload = body[1].begin().value().dump();
    return request;
}

// The method inside a market request's payload, {"get_quote":{...}}; empty for any other.
std::string market_method(const Request& request) {
    if (request.method != "Market") return {};
    const Json payload = Json::parse(request.payload, nullptr, false);
    if (!payload.is_object() || payload.size() != 1) return {};
    return payload.begin().key();
}

}  // namespace

// Only the method is quoted; the payload is spliced in as it stands and must already be valid
// JSON.
std::string ok(std::string_view method, std::string_view payload) {
    return "{\"Ok\":{" + quoted(method) + ":" + std::string(payload) + "}}";
}

std::string err(std::string_view code, std::string_view message) {
    return "{\"Err\":{\"code\":" + quoted(code) + ",\"message\":" + quoted(message) + "}}";
}

struct Server::Impl {
    explicit Impl(Options options) : ws(fake_ws::Options{.tls = std::move(options.tls)}) {
        answers["LoginClient"] = Answer{ok("LoginClient", R"({"cookie":"fake-cookie"})")};
    }

    std::vector<Frame> on_frame(std::size_t connection, const Frame& frame) {
        if (frame.kind != Frame::Kind::Text) return {};
        auto request = read_request(connection, frame.data);
        if (!request) {
            // A text the server cannot read has no id to answer to.
            recorded.update([&](Recorded& r) { r.requests.push_back({connection, frame.data}); });
            return {Frame{Frame::Kind::Text,
                          R"({"Response":[null,)" + err("ParseError", "invalid request") + "]}"}};
        }
        std::optional<Answer> answer;
        bool stop_after = false;
        {
            // The answer is copied out under the lock, so the test can change the script while
            // this request is still being handled.
            std::lock_guard lock(mutex);
            // A market request's own method ("Market.get_quote") is scripted apart from the
            // rest of the market.
            if (auto it = answers.find(request->method + "." + market_method(*request));
                it != answers.end()) {
                answer = it->second;
            } else if (auto it = answers.find(request->method); it != answers.end()) {
                answer = it->second;
            }
            // Clears the flag as it is read, so it acts on one login only, even one that goes
            // unanswered.
            if (request->method == "LoginClient")
                stop_after = std::exchange(stop_after_login, false);
        }
        // Recorded before the reply leaves, so a client that has its answer can rely on the
        // request being listed. A login whose payload is no object is listed as a request only.
        recorded.update([&](Recorded& r) {
            if (request->method == "LoginClient") {
                const Json payload = Json::parse(request->payload, nullptr, false);
                if (payload.is_object()) {
                    r.logins.push_back({optional_text(payload, "api_key"),
                                        optional_text(payload, "cookie"),
                                        optional_text(payload, "user_agent").value_or(""),
                                        optional_text(payload, "version").value_or("")});
                }
            }
            r.requests.push_back(*request);
        });
        // This runs on the service's thread, so the reading flag drops at once. The session still
        // sends the frames returned here before it tests that flag, which is how the login gets
        // its answer.
        if (stop_after) ws.stop_reading();
        if (!answer) return {};
        std::string id = "null";
        // For request id 7, Same gives {"Int":7} and Unknown gives {"Int":1000000007}. Same falls
        // back to null when the request had no integer id.
        if (answer->id == Answer::Id::Same && request->id) {
            id = R"({"Int":)" + std::to_string(*request->id) + "}";
        } else if (answer->id == Answer::Id::Unknown) {
            id = R"({"Int":)" + std::to_string(request->id.value_or(0) + kUnknownIdOffset) + "}";
        }
        Frame reply{Frame::Kind::Text, R"({"Response":[)" + id + "," + answer->result + "]}"};
        // A delayed reply does not hold up the connection, so later requests may be answered
        // first.
        if (answer->delay.count() > 0) {
            ws.send(connection, std::move(reply), answer->delay);
            return {};
        }
        return {std::move(reply)};
    }

    std::mutex mutex;
    std::map<std::string, Answer> answers;
    bool stop_after_login = false;
    loopback::Observed<Recorded> recorded;
    fake_ws::Server ws;  // last, so that it stops before what its script uses
};

Server::Server(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
    impl_->ws.script_connections([impl = impl_.get()](std::size_t connection, const Frame& frame) {
        return impl->on_frame(connection, frame);
    });
}

Server::~Server() = default;

std::string Server::base_url() const {
    return impl_->ws.url("");
}

std::uint16_t Server::port() const {
    return impl_->ws.port();
}

// Takes effect from the next request; a reply already delayed keeps its old text. Erasing
// "Market.get_quote" lets such requests fall back to the answer for "Market", if there is one.
void Server::answer(std::string method, std::optional<Answer> answer) {
    std::lock_guard lock(impl_->mutex);
    if (answer) {
        impl_->answers[std::move(method)] = std::move(*answer);
    } else {
        impl_->answers.erase(method);
    }
}

void Server::accept_login() {
    answer("LoginClient", Answer{ok("LoginClient", R"({"cookie":"fake-cookie"})")});
}

void Server::refuse_login(std::string_view code, std::string_view message) {
    answer("LoginClient", Answer{err(code, message)});
}

void Server::ignore_login() {
    answer("LoginClient", std::nullopt);
}

void Server::stop_reading_after_login() {
    std::lock_guard lock(impl_->mutex);
    impl_->stop_after_login = true;
}

void Server::notify(std::string_view kind, std::string_view payload) {
    push(Frame{Frame::Kind::Text,
               "{\"Notification\":{" + quoted(kind) + ":" + std::string(payload) + "}}"});
}

void Server::push(Frame frame) {
    impl_->ws.push(std::move(frame));
}

void Server::drop() {
    impl_->ws.drop();
}

void Server::stop_reading() {
    impl_->ws.stop_reading();
}

void Server::serve_http(fake_ws::HttpHandler handler) {
    impl_->ws.serve_http(std::move(handler));
}

std::vector<Request> Server::requests() const {
    return impl_->recorded.snapshot().requests;
}

std::vector<Login> Server::logins() const {
    return impl_->recorded.snapshot().logins;
}

fake_ws::Record Server::record() const {
    return impl_->ws.record();
}

bool Server::wait_for_requests(const std::function<bool(const std::vector<Request>&)>& done,
                               std::chrono::milliseconds bound) const {
    // Logins are recorded in the same update as their requests, so once `done` has seen a login
    // request with an object payload, logins() holds it too.
    return impl_->recorded.wait_for([&](const Recorded& r) { return done(r.requests); }, bound);
}

}  // namespace fake_trading_server
