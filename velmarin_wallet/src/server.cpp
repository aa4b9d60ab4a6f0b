/*
 * Turns method calls and fed-back events into a list of effects, with state_ deciding what is
 * allowed at each moment. Connecting leads to a login, whose outcome opens the session to callers'
 * requests. A sent request is recorded in pending_ and its time-out in timers_; whichever of
 * answer and expiry comes first takes the pending entry out, so it is finished once. Connection
 * and protocol failures meet in fail, which clears this shared state through reset before it
 * schedules the next attempt.
 */
#include "velmarin_wallet/src/server.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "generated/deployment.h"
#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "platform/codec/src/json/codec.h"
#include "velmarin_api/src/endpoint.h"
#include "velmarin_api/src/message.h"

namespace velmarin_wallet::server {

namespace {

constexpr std::string_view kLogTarget = "velmarin_wallet::server";

}  // namespace

// Given by the build (VELMARIN_CLIENT_API_KEY).
const std::string_view kClientApiKey = deployment::kClientApiKey;

std::string debug_text(ReqId id) {
    return fmt::format("ReqId({})", id.value);
}

std::string Error::what() const {
    return std::visit(
        base::Overloaded{
            [](const error::Server& e) {
                return "server error: " + velmarin_api::to_string(e.error);
            },
            [](const error::Protocol& e) { return "protocol error: " + e.text; },
            [](const error::RequestTimeout&) { return std::string("request timeout"); },
            [](const error::NotConnected&) { return std::string("not connected"); },
            [](const error::Connection& e) { return "connection error: " + e.text; },
        },
        static_cast<const variant&>(*this));
}

Server::Server(Config config) : config_(std::move(config)) {
    std::string_view base = config_.url;
    while (base.ends_with('/')) base.remove_suffix(1);
    url_ = fmt::format("{}/{}", base, velmarin_api::kWsPathSegment);
}

void Server::start(Effects& effects) {
    // In Waiting a reconnect is already scheduled, and in the later states ws_ names a connection
    // that a second connect would replace without closing.
    if (state_ != State::Stopped) return;
    backoff_ = kFirstBackoff;
    connect(effects);
}

void Server::stop(Effects& effects) {
    // Runs before the state is set because reset leaves Waiting behind. It also forgets a
    // scheduled reconnect, so an expiry that still arrives starts nothing.
    reset(Error{error::NotConnected{}}, effects);
    state_ = State::Stopped;
}

void Server::request(ReqId req_id, velmarin_api::Request request, Effects& effects) {
    if (state_ != State::Ready) {
        effects.push_back(effect::Event{
            event::Response{req_id, std::make_unique<Result>(Error{error::NotConnected{}})}});
        return;
    }
    send(req_id, std::move(request), effects);
}

void Server::update(Input input, Effects& effects) {
    if (auto* ws = std::get_if<input::Ws>(&input)) {
        // reset empties ws_ and connect gives it a new id, so a late Disconnected from the
        // previous websocket cannot tear down the current one.
        if (!ws_ || *ws_ != ws->ws) {
            VM_DEBUG("ignore an event of an old connection");
            return;
        }
        on_ws_event(std::move(ws->event), effects);
    } else {
        on_timer(std::get<input::Timer>(input).timer, effects);
    }
}

void Server::connect(Effects& effects) {
    ws_ = WsId::make();
    ping_outstanding_ = false;
    state_ = State::Connecting;
    auto params = std::make_unique<ws_mng::ConnectParams>();
    params->url = url_;
    params->timeout = kConnectTimeout;
    params->proxy = config_.proxy;
    effects.push_back(effect::Ws{*ws_, ws_mng::Connect{std::move(params)}});
}

// The effect carries just the id and the duration, so the kind is kept in timers_ until the
// expiry. No effect cancels a timer: erasing its entry is enough, as on_timer ignores an id it
// can't find.
TimerId Server::start_timer(TimerKind kind, Duration duration, Effects& effects) {
    const TimerId timer = TimerId::make();
    timers_.emplace(timer, std::move(kind));
    effects.push_back(effect::StartTimer{timer, duration});
    return timer;
}

// Shared by the login, which passes no req_id, and by callers' requests. Needs ws_, which is set
// in both LoggingIn and Ready. Request ids keep counting across reconnects instead of starting
// again at 1.
void Server::send(std::optional<ReqId> req_id, velmarin_api::Request request, Effects& effects) {
    VM_ASSERT(ws_.has_value(), "must be connected");
    const velmarin_api::RequestId id(next_request_id_++);
    effects.push_back(effect::Ws{
        *ws_, ws_mng::Send{ws_mng::Text(velmarin_api::write_request(id, std::move(request)))}});
    const TimerId timer = start_timer(timer_kind::Request{id}, kRequestTimeout, effects);
    pending_.emplace(id, Pending{req_id, timer});
}

void Server::on_ws_event(ws_mng::Event event, Effects& effects) {
    std::visit(base::Overloaded{
                   [&](ws_mng::Connected&) {
                       // A repeated Connected would otherwise send a second login.
                       if (state_ != State::Connecting) return;
                       VM_DEBUG("connected to {}", url_);
                       state_ = State::LoggingIn;
                       velmarin_api::LoginClientRequest login;
                       // Cloned because config_ must keep the key for the login after the next
                       // reconnect.
                       if (config_.api_key) login.api_key = config_.api_key->clone();
                       login.user_agent = config_.user_agent;
                       login.version = config_.version;
                       // With no caller id, the answer, or its time-out, comes back through
                       // finish_pending to on_login_answer.
                       send(std::nullopt,
                            velmarin_api::Request::make<velmarin_api::Method::LoginClient>(
                                std::move(login)),
                            effects);
                   },
                   [&](ws_mng::ConnectFailed& failed) {
                       fail(Error{error::Connection{failed.error.what()}}, effects);
                   },
                   [&](ws_mng::Received& received) {
                       std::visit(base::Overloaded{
                                      [&](ws_mng::Text& text) { on_text(text.data, effects); },
                                      [&](ws_mng::Binary&) {
                                          fail(Error{error::Protocol{"unexpected binary frame"}},
                                               effects);
                                      },
                                      // The websocket manager answers pings itself.
                                      [](ws_mng::Ping&) {},
                                      [&](ws_mng::Pong&) { ping_outstanding_ = false; },
                                  },
                                  received.message);
                   },
                   [&](ws_mng::Disconnected& disconnected) {
                       fail(Error{error::Connection{disconnected.error ? disconnected.error->what()
                                                                       : "closed by the server"}},
                            effects);
                   },
               },
               event);
}

void Server::on_text(std::string_view text, Effects& effects) {
    auto message = velmarin_api::read_message(text);
    if (!message) {
        fail(Error{error::Protocol{"invalid server message: " + message.error().what()}}, effects);
        return;
    }
    if (auto* notification = std::get_if<velmarin_api::Notification>(&*message)) {
        effects.push_back(effect::Event{event::Notification{
            std::make_unique<velmarin_api::Notification>(std::move(*notification))}});
        return;
    }
    auto& answer = std::get<velmarin_api::ResponseBody>(*message);
    if (!answer.id) {
        VM_WARN("response without a request id: {}", codec::json::debug_text(answer.result));
        return;
    }
    // Taken out before it is finished, so a duplicate answer, or one that comes after the
    // time-out, finds no entry and is logged as unknown.
    auto entry = pending_.extract(*answer.id);
    if (entry.empty()) {
        VM_WARN("response for an unknown request {}", codec::json::debug_text(*answer.id));
        return;
    }
    timers_.erase(entry.mapped().timer);
    Result result = std::visit(
        base::Overloaded{
            [](velmarin_api::Response& response) { return Result(std::move(response)); },
            [](velmarin_api::Error& error) {
                return Result(Error{error::Server{std::move(error)}});
            },
        },
        static_cast<std::variant<velmarin_api::Response, velmarin_api::Error>&>(answer.result));
    finish_pending(entry.mapped(), std::move(result), effects);
}

void Server::on_timer(TimerId timer, Effects& effects) {
    auto entry = timers_.extract(timer);
    // Timers this session no longer waits for (forgotten by a reset, or the time-outs of
    // answered requests) expire unseen.
    if (entry.empty()) return;
    std::visit(base::Overloaded{
                   [&](timer_kind::Request& request) {
                       // A time-out ends this one request and leaves the connection up.
                       auto sent = pending_.extract(request.id);
                       if (!sent.empty()) {
                           finish_pending(sent.mapped(), Error{error::RequestTimeout{}}, effects);
                       }
                   },
                   [&](timer_kind::Reconnect&) {
                       if (state_ == State::Waiting) connect(effects);
                   },
                   [&](timer_kind::Ping&) {
                       // Still set from the previous ping if no pong came in between: ready at 0
                       // s, ping at 30 s, failure at 60 s. The return keeps the ping chain from
                       // restarting, since fail has already cleared the timers and scheduled the
                       // reconnect.
                       if (ping_outstanding_) {
                           fail(Error{error::Connection{"no pong received"}}, effects);
                           return;
                       }
                       if (!ws_) return;
                       ping_outstanding_ = true;
                       effects.push_back(effect::Ws{*ws_, ws_mng::Send{ws_mng::Ping()}});
                       start_timer(timer_kind::Ping{}, kPingInterval, effects);
                   },
               },
               entry.mapped());
}

// Callers take the entry out of pending_ first. An entry without a caller id is the login, whose
// result moves the session on instead of becoming a Response event.
void Server::finish_pending(const Pending& pending, Result result, Effects& effects) {
    if (pending.req_id) {
        effects.push_back(effect::Event{
            event::Response{*pending.req_id, std::make_unique<Result>(std::move(result))}});
        return;
    }
    on_login_answer(result, effects);
}

void Server::on_login_answer(const Result& result, Effects& effects) {
    // A login answered after a reset belongs to a connection that is gone.
    if (state_ != State::LoggingIn) return;
    if (const auto* error = std::get_if<Error>(&result)) {
        VM_WARN("LoginClient failed: {}", error->what());
    } else if (std::get<velmarin_api::Response>(result).method() !=
               velmarin_api::Method::LoginClient) {
        VM_ERROR("unexpected LoginClient response");
    }
    // Ready even when the login failed: the server still serves what needs no login, and the
    // requests that do need one fail on their own.
    VM_INFO("server connection ready");
    state_ = State::Ready;
    // Back to 1 s here and not at Connected, so a server that accepts connections but drops them
    // before the login ends still meets growing delays.
    backoff_ = kFirstBackoff;
    effects.push_back(effect::Event{event::Connected{}});
    start_timer(timer_kind::Ping{}, kPingInterval, effects);
}

void Server::fail(const Error& error, Effects& effects) {
    // One breakdown may be reported by several events; once Waiting, the later ones must not start
    // a second reconnect timer or double the delay again.
    if (state_ == State::Stopped || state_ == State::Waiting) return;
    const std::string text = error.what();
    VM_WARN("server connection failed: {}", text);
    // Must come before the reconnect timer is started, as it clears timers_. It also puts the
    // answers to pending requests ahead of the Disconnected event.
    reset(error, effects);
    effects.push_back(effect::Event{event::Disconnected{text}});
    // Uses the current delay and doubles it afterwards: 1, 2, 4, 8, 16, 32 s, then 60 s, where 64
    // is cut to kMaxBackoff.
    start_timer(timer_kind::Reconnect{}, backoff_, effects);
    backoff_ = std::min(backoff_ * 2, kMaxBackoff);
}

void Server::reset(const Error& error, Effects& effects) {
    if (ws_) effects.push_back(effect::Ws{*ws_, ws_mng::Close{}});
    ws_.reset();
    // Set before the pending entries are finished: an unanswered login among them reaches
    // on_login_answer, which would make the session Ready if it still saw LoggingIn.
    state_ = State::Waiting;
    timers_.clear();
    ping_outstanding_ = false;
    // In ascending id order, which is the order they were sent in.
    auto pending = std::exchange(pending_, {});
    for (const auto& [id, entry] : pending) finish_pending(entry, error, effects);
}

}  // namespace velmarin_wallet::server
