/*
 * Runs the session with the AMP0 service as a state machine that does no I/O itself: inputs enter
 * through update, and the work to be done is appended to the caller's list of effects. A session
 * goes from Connecting through HelloSent and SessionOpen to Ready. Binary frames are decoded into
 * WAMP messages, and answers find the continuation stored by call through their request id.
 * Connection failures meet in fail, which resets the session, reports the loss and starts a
 * reconnect timer. Nothing happens before start, and stop ends the retries until the next start.
 */
#include "velmarin_wallet/src/amp0/session.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "platform/codec/src/display.h"
#include "platform/codec/src/utf8.h"
#include "velmarin_wallet/src/amp0/service.h"

namespace velmarin_wallet::amp0 {

namespace {

constexpr std::string_view kLogTarget = "velmarin_wallet::amp0";

namespace message = wamp::message;
namespace mp = codec::msgpack;

Error protocol(std::string text) {
    return Error{error::Protocol{std::move(text)}};
}
Error backend(std::string text) {
    return Error{error::Backend{std::move(text)}};
}
Error connection(std::string text) {
    return Error{error::Connection{std::move(text)}};
}

// "None", or "Some(\"text\")": how a failure names the subprotocol the server chose.
std::string debug_protocol(const std::optional<std::string>& protocol) {
    return protocol ? "Some(" + codec::quoted(*protocol) + ")" : "None";
}

// The second positional argument of a refused call, when it is text: the service puts its
// readable reason there, and only the URI otherwise.
std::optional<std::string> refusal_text(const std::optional<message::Args>& args) {
    if (!args || args->size() < 2) return std::nullopt;
    const auto* str = (*args)[1].get_if<mp::Str>();
    // Bytes that aren't valid UTF-8 count as no reason at all, and on_call_error then falls back
    // to the error URI.
    if (!str || !codec::is_valid_utf8(str->bytes)) return std::nullopt;
    return str->bytes;
}

}  // namespace

Amp0::Amp0(Params params) : params_(std::move(params)) {}

void Amp0::start(Effects& effects) {
    // A session that is running or waiting to reconnect is left alone, so a second start can't
    // open another connection beside it.
    if (state_ != State::Stopped) return;
    // An earlier run may have left the delay grown, so a fresh start goes back to the first step.
    reconnect_delay_ = kFirstBackoff;
    connect(effects);
}

void Amp0::stop(Effects& effects) {
    // reset ends in WaitingToReconnect, so Stopped has to be set after it. Waiting calls end with
    // NotConnected, and the cleared timers include a pending reconnect, which therefore can't
    // bring the session back.
    reset(Error{error::NotConnected{}}, effects);
    state_ = State::Stopped;
}

void Amp0::update(Input input, Effects& effects) {
    std::visit(base::Overloaded{
                   [&](input::Ws& ws) {
                       // Events of a closed connection may arrive after a new one has been opened,
                       // and the id tells them apart. While connection_ is empty all websocket
                       // events are dropped, so a late disconnect can't count against the next
                       // attempt.
                       if (!connection_ || *connection_ != ws.ws) {
                           VM_DEBUG("ignore an event of an old connection");
                           return;
                       }
                       on_ws_event(std::move(ws.event), effects);
                   },
                   [&](input::Timer& timer) { on_timer(timer.timer, effects); },
                   [&](input::Signer& signer) { on_signer(std::move(signer.response), effects); },
               },
               input);
}

void Amp0::connect(Effects& effects) {
    // This has to come before the URL check: fail ignores a session that is Stopped or
    // WaitingToReconnect, so without it a placeholder URL would produce neither an event nor a
    // retry.
    state_ = State::Connecting;
    registered_ = false;
    ping_outstanding_ = false;
    std::string url = websocket_url(params_.network, params_.proxy);
    if (is_placeholder_url(url)) {
        // No connection is opened: a placeholder host is never contacted.
        fail(connection("no AMP0 service configured for this network"), effects);
        return;
    }
    // A new id for each attempt is what lets update recognise events of the one before.
    connection_ = WsId::make();
    auto params = std::make_unique<ws_mng::ConnectParams>();
    params->url = std::move(url);
    params->protocols = {std::string(kSubprotocol)};
    params->timeout = kConnectTimeout;
    params->proxy = params_.proxy;
    effects.push_back(effect::Ws{*connection_, ws_mng::Connect{std::move(params)}});
}

void Amp0::send_hello(Effects& effects) {
    send(message::hello(), effects);
}

// The timer itself runs outside; here its kind is filed under a new id. No effect cancels a timer:
// removing its id from timers_ is enough, as on_timer ignores an id it doesn't find.
TimerId Amp0::start_timer(TimerKind kind, Duration duration, Effects& effects) {
    const TimerId timer = TimerId::make();
    timers_.emplace(timer, std::move(kind));
    effects.push_back(effect::StartTimer{timer, duration});
    return timer;
}

// Sends a request and files its continuation under the request id. The continuation runs when the
// result or the error arrives, or with the session's error when reset ends everything that waits.
// The entry also holds the timer's id, so that an answer can disarm the time-out.
void Amp0::call(std::string procedure, message::Args args, CallContinuation continuation,
                Effects& effects) {
    const WampId request = wamp::common::new_request_id();
    send(message::call(request, std::move(procedure), std::move(args)), effects);
    const TimerId timer = start_timer(timer_kind::CallTimeout{request}, kCallTimeout, effects);
    pending_.emplace(request, Pending{std::move(continuation), timer});
}

void Amp0::subscribe(std::string topic, Effects& effects) {
    const WampId request = wamp::common::new_request_id();
    send(message::subscribe(request, std::move(topic)), effects);
    // The id waits here until the service confirms it, when on_wamp_msg files the subscription.
    // Unlike a call, a subscription has no time-out of its own.
    subscribe_requests_.insert(request);
}

void Amp0::ask_signer(SignerRequest request, SignerContinuation continuation, Effects& effects) {
    // There is one slot: asking again before the answer has come replaces the earlier
    // continuation, and on_signer hands the next response to whichever is stored. Requests to the
    // signer therefore have to follow one another.
    signer_continuation_ = std::make_unique<SignerContinuation>(std::move(continuation));
    effects.push_back(effect::SignerRequest{std::move(request)});
}

void Amp0::send(const message::Msg& msg, Effects& effects) {
    // Without a connection the message is dropped silently. This can happen when a continuation
    // run by reset tries to send something.
    if (!connection_) return;
    effects.push_back(effect::Ws{*connection_, ws_mng::Send{ws_mng::Binary(message::encode(msg))}});
}

void Amp0::set_account(PurseDescriptor descriptor, std::string amp_id, std::uint32_t subaccount) {
    logged_in_.emplace(std::move(descriptor), std::move(amp_id));
    subaccount_ = subaccount;
    // The index starts over with the account, so raise_last_index has to be called after this; an
    // earlier raise would be lost.
    last_index_ = 0;
}

void Amp0::raise_last_index(std::uint32_t pointer) {
    // Pointers 5, 3 and 8 leave 5, 5 and 8, so the order in which addresses are seen doesn't
    // matter.
    last_index_ = std::max(last_index_, pointer);
}

void Amp0::finish_login(Effects& effects) {
    // set_account must have run since the last reset, which empties logged_in_.
    VM_ASSERT(logged_in_.has_value(), "must exist");
    VM_INFO("AMP0 account {} ready, last index {}", logged_in_->second, last_index_);
    state_ = State::Ready;
    // The delay shrinks again after a full login and not on mere connecting, so a service that
    // accepts connections but breaks off during login is retried at growing intervals.
    reconnect_delay_ = kFirstBackoff;
    effects.push_back(effect::Event{
        event::LoggedIn{logged_in_->first, logged_in_->second, subaccount_, last_index_}});
    // Both timers belong to this login: each expiry starts the next one, and a reset ends the
    // chain by forgetting the id.
    start_timer(timer_kind::Ping{}, kPingInterval, effects);
    start_timer(timer_kind::RefreshAddresses{}, kRefreshInterval, effects);
}

void Amp0::on_ws_event(ws_mng::Event event, Effects& effects) {
    std::visit(
        base::Overloaded{
            [&](ws_mng::Connected& connected) {
                // A repeated event must not send a second hello into a session that has moved on.
                if (state_ != State::Connecting) return;
                // The protocol is optional, and a server that names none fails this comparison as
                // well.
                if (connected.protocol != kSubprotocol) {
                    fail(protocol("unexpected subprotocol: " + debug_protocol(connected.protocol)),
                         effects);
                    return;
                }
                state_ = State::HelloSent;
                send_hello(effects);
            },
            [&](ws_mng::ConnectFailed& failed) { fail(connection(failed.error.what()), effects); },
            [&](ws_mng::Received& received) {
                std::visit(
                    base::Overloaded{
                        [&](ws_mng::Text&) { fail(protocol("unexpected text frame"), effects); },
                        [&](ws_mng::Binary& binary) { on_binary(binary.data, effects); },
                        // The websocket manager answers pings itself.
                        [](ws_mng::Ping&) {},
                        [&](ws_mng::Pong&) { ping_outstanding_ = false; },
                    },
                    received.message);
            },
            [&](ws_mng::Disconnected& disconnected) {
                // A close without an error is still a failure for the session, which then goes
                // through the same reset and reconnect.
                fail(connection(disconnected.error ? disconnected.error->what()
                                                   : "closed by the backend"),
                     effects);
            },
        },
        event);
}

void Amp0::on_binary(base::ByteSpan payload, Effects& effects) {
    auto msg = message::decode(payload);
    if (!msg) {
        // A message that can't be decoded ends the whole connection, and reset passes the error on
        // to the calls still waiting.
        fail(protocol("invalid WAMP message: " + msg.error()), effects);
        return;
    }
    on_wamp_msg(std::move(*msg), effects);
}

void Amp0::on_wamp_msg(message::Msg msg, Effects& effects) {
    std::visit(base::Overloaded{
                   [&](message::Welcome& welcome) {
                       // Welcome is accepted once, as the answer to hello. The state moves on
                       // before the login begins, so a second Welcome fails the session.
                       if (state_ != State::HelloSent) {
                           fail(protocol("unexpected welcome"), effects);
                           return;
                       }
                       VM_DEBUG("WAMP session {} opened", welcome.session);
                       state_ = State::SessionOpen;
                       begin_login(effects);
                   },
                   [&](message::Abort& abort) { fail(backend(abort.reason), effects); },
                   [&](message::Goodbye& goodbye) { fail(backend(goodbye.reason), effects); },
                   [&](message::Error& error) {
                       // The type is that of the refused request. A refused subscription ends the
                       // session, a refused call is left to its own continuation to judge, and
                       // other types are logged without further effect.
                       switch (error.type) {
                           case message::kSubscribe:
                               fail(backend("subscribe failed: " + error.error), effects);
                               return;
                           case message::kCall:
                               on_call_error(std::move(error), effects);
                               return;
                           default:
                               VM_WARN("unexpected error message type {}: {}", error.type,
                                       error.error);
                               return;
                       }
                   },
                   [&](message::Subscribed& subscribed) {
                       // A confirmation nobody asked for, or one that arrives twice, finds no
                       // request id and adds no subscription.
                       if (subscribe_requests_.erase(subscribed.request) > 0) {
                           subscriptions_.emplace(subscribed.subscription, Subscription{});
                       }
                   },
                   [&](message::Event& event) { on_event(event, effects); },
                   [&](message::Result& result) { on_result(std::move(result), effects); },
                   [&](auto&) { fail(protocol("unexpected message"), effects); },
               },
               msg);
}

void Amp0::on_call_error(message::Error msg, Effects& effects) {
    // The entry leaves the map before its continuation runs. The continuation may then make new
    // calls or fail the session, and reset won't run it a second time.
    auto entry = pending_.extract(msg.request);
    if (entry.empty()) {
        VM_WARN("error for an unknown request {}: {}", msg.request, msg.error);
        return;
    }
    timers_.erase(entry.mapped().timer);
    auto text = refusal_text(msg.args);
    std::move(entry.mapped().continuation)(
        *this, std::unexpected(backend(text ? *text : msg.error)), effects);
}

void Amp0::on_result(message::Result msg, Effects& effects) {
    auto entry = pending_.extract(msg.request);
    if (entry.empty()) {
        VM_WARN("result for an unknown request {}", msg.request);
        return;
    }
    timers_.erase(entry.mapped().timer);
    // A missing argument list becomes an error, so a continuation that receives a value has a list
    // to look at, though it may still be empty.
    CallResult result = msg.args ? CallResult(std::move(*msg.args))
                                 : CallResult(std::unexpected(protocol("empty result")));
    std::move(entry.mapped().continuation)(*this, std::move(result), effects);
}

void Amp0::on_timer(TimerId timer, Effects& effects) {
    // Taking the entry out means that a timer acts once; the repeating kinds register a new timer
    // each time.
    auto entry = timers_.extract(timer);
    // Timers forgotten by a reset, and the time-outs of answered calls, expire unseen.
    if (entry.empty()) return;
    std::visit(base::Overloaded{
                   [&](timer_kind::CallTimeout& timeout) {
                       // One unanswered call fails the whole connection, and reset then gives the
                       // time-out error to all the calls still waiting, not just to this one.
                       if (pending_.contains(timeout.request))
                           fail(Error{error::Timeout{}}, effects);
                   },
                   [&](timer_kind::Reconnect&) {
                       if (state_ == State::WaitingToReconnect) connect(effects);
                   },
                   [&](timer_kind::Ping&) {
                       // The flag is cleared by a pong, so finding it set means that a whole
                       // interval passed without one. With an interval P, the first ping goes out
                       // P after login, and silence is noticed at 2P.
                       if (ping_outstanding_) {
                           fail(connection("no pong received"), effects);
                           return;
                       }
                       if (!connection_) return;
                       ping_outstanding_ = true;
                       effects.push_back(effect::Ws{*connection_, ws_mng::Send{ws_mng::Ping()}});
                       start_timer(timer_kind::Ping{}, kPingInterval, effects);
                   },
                   [&](timer_kind::RefreshAddresses&) {
                       if (!logged_in_) return;
                       // Only a failure matters: it means the connection no longer serves the
                       // account.
                       call(
                           procedure("addressbook.get_my_addresses"), {mp::UInt{subaccount_}},
                           [](Amp0& self, CallResult result, Effects& more) {
                               // When the error comes from reset itself, this call to fail returns
                               // at once, since the session is already waiting or stopped.
                               if (!result) self.fail(result.error(), more);
                           },
                           effects);
                       // The next refresh is scheduled without waiting for this answer; a missing
                       // answer is caught by the call's own time-out.
                       start_timer(timer_kind::RefreshAddresses{}, kRefreshInterval, effects);
                   },
               },
               entry.mapped());
}

void Amp0::on_signer(SignerResponse response, Effects& effects) {
    if (!signer_continuation_) {
        VM_DEBUG("ignore an unexpected signer response");
        return;
    }
    // The slot is emptied first and the continuation kept in a local, so it can call ask_signer
    // again without destroying itself while it runs.
    auto continuation = std::exchange(signer_continuation_, nullptr);
    (*continuation)(*this, std::move(response), effects);
}

void Amp0::fail(const Error& error, Effects& effects) {
    // There is nothing left to fail in these states. The guard also keeps errors raised by
    // continuations during reset from starting a second reconnect timer and doubling the delay
    // twice.
    if (state_ == State::Stopped || state_ == State::WaitingToReconnect) return;
    const std::string text = error.what();
    VM_WARN("AMP0 connection failed: {}", text);
    // This must come before the reconnect timer is started: reset clears timers_, and a timer
    // registered earlier would be forgotten, leaving the session waiting for good.
    reset(error, effects);
    effects.push_back(effect::Event{event::Disconnected{text}});
    start_timer(timer_kind::Reconnect{}, reconnect_delay_, effects);
    // The delay is raised after use: with a first delay d the waits are d, 2d, 4d and so on, held
    // at kMaxBackoff.
    reconnect_delay_ = std::min(reconnect_delay_ * 2, kMaxBackoff);
}

void Amp0::reset(const Error& error, Effects& effects) {
    if (connection_) {
        // The id goes into the close command before it is cleared; from then on update drops
        // whatever this connection still reports.
        effects.push_back(effect::Ws{*connection_, ws_mng::Close{}});
        connection_.reset();
    }
    // State, account and timers are all cleared before the continuations below run, so these find
    // a session without a connection and can't act on the old one.
    state_ = State::WaitingToReconnect;
    logged_in_.reset();
    timers_.clear();
    signer_continuation_ = nullptr;
    subscribe_requests_.clear();
    subscriptions_.clear();
    ping_outstanding_ = false;
    // In ascending request-id order; a continuation that fails the session again changes
    // nothing, the state being 1 already.
    auto pending = std::exchange(pending_, {});
    // The loop walks a local map because a continuation may make a new call, which would add to
    // pending_ during the iteration.
    for (auto& [request, entry] : pending) {
        std::move(entry.continuation)(*this, std::unexpected(error), effects);
    }
}

// --- Debug texts ----------------------------------------------------------------------------

namespace {

// The descriptor's text with its blinding key and checksum left out: "ct(<hidden>,elsh(…))".
// A list of scripts carries private blinding keys, so nothing of it is shown.
std::string hidden_descriptor(const PurseDescriptor& descriptor) {
    if (!descriptor.confidential()) return "<hidden>";
    std::string text = descriptor.to_string();
    // The checksum is computed over the whole text, blinding key included, so showing it would
    // give away something about the hidden part.
    if (const auto hash = text.rfind('#'); hash != std::string::npos) text.resize(hash);
    // The text "ct(K,elsh(S))#C" has lost "#C" by now; everything up to the first comma is then
    // replaced, which gives "ct(<hidden>,elsh(S))". A text of another shape is hidden whole, not
    // shown in part.
    const auto comma = text.find(',');
    if (!text.starts_with("ct(") || comma == std::string::npos) return "<hidden>";
    return "ct(<hidden>" + text.substr(comma);
}

std::string debug_command(const ws_mng::Command& command) {
    return std::visit(
        base::Overloaded{
            [](const ws_mng::Connect& c) {
                // The parameters sit behind an owning pointer that is null once they have been
                // moved out, and then the bare name is all there is to print.
                if (!c.params) return std::string("Connect");
                std::string protocols;
                for (const auto& p : c.params->protocols) {
                    if (!protocols.empty()) protocols += ", ";
                    protocols += codec::quoted(p);
                }
                return fmt::format(
                    "Connect {{ url: {}, protocols: [{}], timeout: {} s, proxy: {} }}",
                    codec::quoted(c.params->url), protocols,
                    std::chrono::duration_cast<std::chrono::seconds>(c.params->timeout).count(),
                    c.params->proxy ? c.params->proxy->to_string() : "None");
            },
            // Sent messages may carry the watch-only password: only their size is shown.
            [](const ws_mng::Send& s) {
                return std::visit(base::Overloaded{
                                      [](const ws_mng::Text& m) {
                                          return fmt::format("Send Text({} bytes)", m.data.size());
                                      },
                                      [](const ws_mng::Binary& m) {
                                          return fmt::format("Send Binary({} bytes)",
                                                             m.data.size());
                                      },
                                      [](const ws_mng::Ping& m) {
                                          return fmt::format("Send Ping({} bytes)", m.data.size());
                                      },
                                      [](const ws_mng::Pong& m) {
                                          return fmt::format("Send Pong({} bytes)", m.data.size());
                                      },
                                  },
                                  s.message);
            },
            [](const ws_mng::Close&) { return std::string("Close"); },
        },
        command);
}

}  // namespace

std::string debug_text(ReqId id) {
    return fmt::format("ReqId({})", id.value);
}

std::string debug_text(const Login& login) {
    return std::visit(
        base::Overloaded{
            [](const login::Full& l) {
                return fmt::format("Full {{ credentials: {}, signer_data: {} }}",
                                   l.credentials ? debug_text(*l.credentials) : "None",
                                   debug_text(l.signer_data));
            },
            [](const login::WatchOnly& l) {
                return fmt::format(
                    "WatchOnly {{ descriptor: {}, credentials: {}, subaccount: {} }}",
                    hidden_descriptor(l.descriptor), debug_text(l.credentials), l.subaccount);
            },
        },
        login);
}

std::string debug_text(const Params& params) {
    return fmt::format("Params {{ login: {}, proxy: {}, network: {} }}", debug_text(params.login),
                       params.proxy ? params.proxy->to_string() : "None",
                       network::to_string(params.network));
}

std::string debug_text(const Event& event) {
    return std::visit(
        base::Overloaded{
            [](const event::LoggedIn& e) {
                // The event carries the wallet's descriptor just as a watch-only login does, so it
                // has to pass through hidden_descriptor too.
                return fmt::format(
                    "LoggedIn {{ descriptor: {}, amp_id: {}, subaccount: {}, last_index: {} }}",
                    hidden_descriptor(e.descriptor), codec::quoted(e.amp_id), e.subaccount,
                    e.last_index);
            },
            [](const event::Disconnected& e) {
                return fmt::format("Disconnected({})", codec::quoted(e.error));
            },
            [](const event::NewTx& e) { return fmt::format("NewTx({})", e.txid.to_string()); },
            [](const event::Address& e) {
                return e.result
                           ? fmt::format("Address({}, Ok({}, pointer {}))", debug_text(e.req_id),
                                         e.result->address.to_string(), e.result->pointer)
                           : fmt::format("Address({}, Err({}))", debug_text(e.req_id),
                                         codec::quoted(e.result.error().what()));
            },
        },
        event);
}

std::string debug_text(const Effect& effect) {
    return std::visit(
        base::Overloaded{
            [](const effect::Ws& e) {
                // debug_command keeps message contents out of the text, so an effect that sends a
                // frame can be logged without showing its payload.
                return fmt::format("Ws({}, {})", ws_mng::debug_text(e.ws),
                                   debug_command(e.command));
            },
            [](const effect::StartTimer& e) {
                // The cast cuts off fractions of a second: a timer of 1500 ms is shown as 1 s.
                return fmt::format(
                    "StartTimer({}, {} s)", timer_mng::debug_text(e.timer),
                    std::chrono::duration_cast<std::chrono::seconds>(e.duration).count());
            },
            [](const effect::SignerRequest& e) {
                return fmt::format("SignerRequest({})", debug_text(e.request));
            },
            [](const effect::Event& e) { return fmt::format("Event({})", debug_text(e.event)); },
        },
        effect);
}

}  // namespace velmarin_wallet::amp0
