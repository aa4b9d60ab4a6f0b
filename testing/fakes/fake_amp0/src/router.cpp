/*
 * Plays the router's side of a WAMP session on top of a fake WebSocket server. An incoming frame
 * reaches Impl::on_frame with its connection number, is decoded and recorded, and is then handled
 * by the connection's state and the message code; the frames returned are the answer. Public
 * methods change the scripts and the subscription mode under the same mutex the handlers use,
 * while publish and the push methods send without being asked. A connection must get past HELLO
 * before its CALL and SUBSCRIBE messages are served.
 */
#include "testing/fakes/fake_amp0/src/router.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/codec/src/msgpack/decode.h"
#include "platform/codec/src/msgpack/encode.h"
#include "testing/support/loopback/src/service.h"

namespace fake_amp0 {

namespace {

namespace mp = codec::msgpack;
using fake_ws::Frame;

// The message code is the first element of a message array. An ERROR also carries the code of the
// request it refuses as its second element.
constexpr std::uint64_t kHello = 1;
constexpr std::uint64_t kWelcome = 2;
constexpr std::uint64_t kAbort = 3;
constexpr std::uint64_t kError = 8;
constexpr std::uint64_t kSubscribe = 32;
constexpr std::uint64_t kSubscribed = 33;
constexpr std::uint64_t kEvent = 36;
constexpr std::uint64_t kCall = 48;
constexpr std::uint64_t kResult = 50;

Value str(std::string text) {
    return mp::Str{std::move(text)};
}
Value uint(std::uint64_t value) {
    return mp::UInt{value};
}

Frame binary(const Value& message) {
    const base::Bytes bytes = mp::encode(message);
    return Frame{Frame::Kind::Binary, std::string(bytes.begin(), bytes.end())};
}

// An integer may arrive in either the signed or the unsigned form, so both are accepted: Int 5
// gives 5, while Int -1 gives nothing.
std::optional<std::uint64_t> as_uint(const Value& value) {
    if (const auto* u = value.get_if<mp::UInt>()) return u->value;
    if (const auto* i = value.get_if<mp::Int>(); i && i->value >= 0) {
        return static_cast<std::uint64_t>(i->value);
    }
    return std::nullopt;
}

std::optional<std::string> as_str(const Value& value) {
    if (const auto* s = value.get_if<mp::Str>()) return s->bytes;
    return std::nullopt;
}

// [3, {"message": text}, reason]: what a router sends before it closes a session it refuses.
std::vector<Frame> abort(std::string reason, std::string text) {
    // The order matters: the session ends at the Close frame, so the ABORT has to go out first.
    return {binary(mp::Array{uint(kAbort), mp::Map{{str("message"), str(std::move(text))}},
                             str(std::move(reason))}),
            Frame{Frame::Kind::Close}};
}

enum class Subscriptions { Confirm, Refuse, Ignore };

// Kept per connection number and created by the first message that gets as far as the state check.
struct Connection {
    bool welcomed = false;
    std::map<std::string, std::uint64_t> topics;  // topic -> subscription id
};

}  // namespace

struct Router::Impl {
    // Reads options.subprotocol from the member, because o has been moved from by then. This
    // relies on options being declared before ws.
    explicit Impl(Options o)
        : options(std::move(o)),
          ws(fake_ws::Options{.subprotocols = {}, .force_subprotocol = options.subprotocol}) {}

    std::vector<Frame> on_frame(std::size_t number, const Frame& frame) {
        // Text frames are recorded as a str but not answered. Other non-binary frames are not
        // recorded here.
        if (frame.kind != Frame::Kind::Binary) {
            if (frame.kind == Frame::Kind::Text) {
                received.update([&](std::vector<Received>& r) {
                    r.push_back({number, str(frame.data)});
                });
            }
            return {};
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.data.data());
        auto decoded = mp::decode(base::ByteSpan(bytes, frame.data.size()));
        if (!decoded) return abort("wamp.error.protocol_violation", "invalid MessagePack");
        // Recorded before the message is checked or answered, so a test that has seen the answer
        // will find the request in received. Payloads that fail to decode get an ABORT and leave
        // no entry.
        received.update([&](std::vector<Received>& r) { r.push_back({number, *decoded}); });
        const auto* items = decoded->get_if<mp::Array>();
        // The empty check has to come before front(), which needs at least one element.
        if (!items || items->empty() || !as_uint(items->front())) {
            return abort("wamp.error.protocol_violation", "not a WAMP message");
        }
        const std::uint64_t code = *as_uint(items->front());
        // A unique_lock, not a lock_guard, because on_call_message releases it before running the
        // script.
        std::unique_lock lock(mutex);
        Connection& connection = connections[number];
        // Until the WELCOME, any message is judged as a HELLO, so an early CALL is answered with
        // an ABORT.
        if (!connection.welcomed) return on_hello(connection, code, *items);
        if (code == kCall) return on_call_message(number, *items, lock);
        if (code == kSubscribe) return on_subscribe(connection, *items);
        // Other codes, such as a second HELLO, are recorded but get no answer.
        return {};
    }

    std::vector<Frame> on_hello(Connection& connection, std::uint64_t code,
                                const mp::Array& items) {
        if (code != kHello || items.size() != 3 || !items[2].is<mp::Map>()) {
            return abort("wamp.error.protocol_violation", "HELLO expected");
        }
        // A realm that is not a string gives an empty optional, which also differs from "realm1"
        // and so gets the same ABORT.
        if (as_str(items[1]) != "realm1") return abort("wamp.error.no_such_realm", "no such realm");
        // The connection stays unwelcomed, so a further valid HELLO is met with silence again and
        // anything else with an ABORT.
        if (!options.welcome) return {};
        connection.welcomed = true;
        const mp::Map roles{{str("broker"), mp::Map{}}, {str("dealer"), mp::Map{}}};
        return {binary(
            mp::Array{uint(kWelcome), uint(options.session), mp::Map{{str("roles"), roles}}})};
    }

    // [48, request, options, procedure, (args), (kwargs)].
    // The script runs unlocked, so that it may use the router itself.
    std::vector<Frame> on_call_message(std::size_t number, const mp::Array& items,
                                       std::unique_lock<std::mutex>& lock) {
        // The size check comes first because items[3] is read here. Arguments are optional, so
        // four elements are enough.
        if (items.size() < 4 || !as_uint(items[1]) || !as_str(items[3])) {
            return abort("wamp.error.protocol_violation", "invalid CALL");
        }
        Call call{number, *as_uint(items[1]), *as_str(items[3]), {}};
        if (items.size() > 4) {
            // A fifth element that is not an array leaves args empty. Keyword arguments are not
            // passed to the script, though they can be seen in received.
            if (const auto* args = items[4].get_if<mp::Array>()) call.args = *args;
        }
        const auto found = scripts.find(call.procedure);
        // Copied while the lock is held, since on_call may replace the stored script once it is
        // released.
        CallScript script = found == scripts.end() ? CallScript() : found->second;
        // A script may call publish or on_call, which lock this mutex. Keeping it locked here
        // would deadlock.
        lock.unlock();
        const Reply reply = script ? script(call) : Reply::error("wamp.error.no_such_procedure");
        mp::Array answer;
        switch (reply.kind) {
            case Reply::Kind::Result:
                answer = {uint(kResult), uint(call.request), mp::Map{}};
                break;
            case Reply::Kind::Error:
                // Refusing request 7 gives [8, 48, 7, {}, uri], where 48 says that a CALL failed.
                answer = {uint(kError), uint(kCall), uint(call.request), mp::Map{}, str(reply.uri)};
                break;
            case Reply::Kind::Silent:
                return {};
            case Reply::Kind::Drop:
                // The same call as Router::drop makes; no frame is returned for this CALL.
                ws.drop();
                return {};
        }
        // Arguments go in as one nested array, so a result for request 7 with one value x is [50,
        // 7, {}, [x]]. An empty list still adds [], while no list adds nothing.
        if (reply.args) answer.emplace_back(mp::Array(*reply.args));
        return {binary(answer)};
    }

    // [32, request, options, topic].
    std::vector<Frame> on_subscribe(Connection& connection, const mp::Array& items) {
        if (items.size() != 4 || !as_uint(items[1]) || !as_str(items[3])) {
            return abort("wamp.error.protocol_violation", "invalid SUBSCRIBE");
        }
        const std::uint64_t request = *as_uint(items[1]);
        // Runs with the mutex still held by on_frame, so the mode and the refusal text are read
        // together. Ignored and refused requests store no topic, so publish passes them by.
        switch (subscriptions) {
            case Subscriptions::Ignore:
                return {};
            case Subscriptions::Refuse:
                return {binary(mp::Array{uint(kError), uint(kSubscribe), uint(request), mp::Map{},
                                         str(refusal)})};
            case Subscriptions::Confirm:
                break;
        }
        // Ids are drawn from one counter for the whole router: the first confirmed subscription
        // gets 5001, the next 5002, whichever connection asks.
        const std::uint64_t subscription = next_subscription++;
        // Subscribing again to the same topic replaces the old id, and later events carry the new
        // one.
        connection.topics[*as_str(items[3])] = subscription;
        return {binary(mp::Array{uint(kSubscribed), uint(request), uint(subscription)})};
    }

    Options options;
    std::mutex mutex;  // guards what follows, up to `received`
    std::map<std::string, CallScript> scripts;
    std::map<std::size_t, Connection> connections;
    Subscriptions subscriptions = Subscriptions::Confirm;
    std::string refusal;
    std::uint64_t next_subscription = 5001;
    std::uint64_t next_publication = 9001;
    // Does its own locking, so on_frame can update it before taking the mutex.
    loopback::Observed<std::vector<Received>> received;
    fake_ws::Server ws;  // last, so that it stops first
};

Router::Router(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
    // Installed once Impl is fully built. The raw pointer stays good because Impl owns the server
    // that calls the handler.
    impl_->ws.script_connections([impl = impl_.get()](std::size_t number, const Frame& frame) {
        return impl->on_frame(number, frame);
    });
}

// Defined here, where Impl is a complete type, as the unique_ptr needs in order to delete it.
Router::~Router() = default;

std::string Router::url() const {
    return impl_->ws.url("/v2/ws");
}

std::uint16_t Router::port() const {
    return impl_->ws.port();
}

void Router::on_call(std::string procedure, CallScript script) {
    std::lock_guard lock(impl_->mutex);
    // Replaces an earlier script for the procedure. A CALL already being answered finishes with
    // the copy it took.
    impl_->scripts[std::move(procedure)] = std::move(script);
}

void Router::serve_http(fake_ws::HttpHandler handler) {
    impl_->ws.serve_http(std::move(handler));
}

void Router::confirm_subscriptions() {
    std::lock_guard lock(impl_->mutex);
    impl_->subscriptions = Subscriptions::Confirm;
}

void Router::refuse_subscriptions(std::string uri) {
    std::lock_guard lock(impl_->mutex);
    // Affects SUBSCRIBEs handled from now on. Topics already confirmed stay subscribed and still
    // get events.
    impl_->subscriptions = Subscriptions::Refuse;
    impl_->refusal = std::move(uri);
}

void Router::ignore_subscriptions() {
    std::lock_guard lock(impl_->mutex);
    impl_->subscriptions = Subscriptions::Ignore;
}

std::size_t Router::publish(const std::string& topic, std::vector<Value> args) {
    std::vector<std::pair<std::size_t, std::uint64_t>> targets;
    std::uint64_t publication = 0;
    {
        // Targets are collected under the lock and sent to after it is released, so the mutex is
        // not held while sending.
        std::lock_guard lock(impl_->mutex);
        // One id serves all receivers of this event, and it is used up even when nobody is
        // subscribed. The first publish uses 9001.
        publication = impl_->next_publication++;
        for (const auto& [number, connection] : impl_->connections) {
            if (auto it = connection.topics.find(topic); it != connection.topics.end()) {
                // The subscription id belongs to the receiver, so two subscribers to one topic get
                // different ids with the same publication id.
                targets.emplace_back(number, it->second);
            }
        }
    }
    for (const auto& [number, subscription] : targets) {
        impl_->ws.send(number, binary(mp::Array{uint(kEvent), uint(subscription), uint(publication),
                                                mp::Map{}, mp::Array(args)}));
    }
    return targets.size();
}

void Router::push(fake_ws::Frame frame) {
    impl_->ws.push(std::move(frame));
}

void Router::push_binary(const base::Bytes& payload) {
    // The bytes go out as given, without passing through the encoder, so a test can send a payload
    // that is not valid MessagePack.
    impl_->ws.push(Frame{Frame::Kind::Binary, std::string(payload.begin(), payload.end())});
}

void Router::drop() {
    impl_->ws.drop();
}

void Router::stop_reading() {
    impl_->ws.stop_reading();
}

std::vector<Received> Router::received() const {
    return impl_->received.snapshot();
}

bool Router::wait_for(const std::function<bool(const std::vector<Received>&)>& done,
                      std::chrono::milliseconds bound) const {
    // Judges the decoded messages, whereas wait_for_record below asks the WebSocket server about
    // its own record.
    return impl_->received.wait_for(done, bound);
}

fake_ws::Record Router::record() const {
    return impl_->ws.record();
}

bool Router::wait_for_record(const std::function<bool(const fake_ws::Record&)>& done,
                             std::chrono::milliseconds bound) const {
    return impl_->ws.wait_for(done, bound);
}

}  // namespace fake_amp0
