// A WAMP router on 127.0.0.1 standing in for the AMP0 service's websocket side. It confirms the
// "wamp.2.msgpack" subprotocol (or another, or none, as the test asks), checks that the first
// message is a HELLO for "realm1" and answers it with a WELCOME, answers each CALL through the
// script of its procedure, confirms or refuses SUBSCRIBEs, publishes EVENTs on subscribed topics,
// and records every message it received, decoded, for the test to compare. Frames are read and
// written with the generic MessagePack codec only, as the WAMP basic profile lays them out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/msgpack/value.h"
#include "testing/fakes/fake_ws/src/server.h"

namespace fake_amp0 {

using codec::msgpack::Value;

// One message the router received.
struct Received {
    std::size_t connection;  // counted from 0 in the order of handshakes
    Value message;           // the decoded frame; a text frame shows as a str
};

// A CALL as received.
struct Call {
    std::size_t connection;
    std::uint64_t request;
    std::string procedure;
    std::vector<Value> args;  // empty when the CALL had none
};

// What the router does with a CALL.
struct Reply {
    enum class Kind {
        Result,  // [50, request, {}, args], or [50, request, {}] without args
        Error,   // [8, 48, request, {}, uri, args], or without args
        Silent,  // no answer
        Drop,    // the connection is dropped, without a close, instead of an answer
    };
    Kind kind = Kind::Result;
    std::optional<std::vector<Value>> args;
    std::string uri;

    static Reply result(std::vector<Value> args) { return {Kind::Result, std::move(args), {}}; }
    static Reply empty_result() { return {Kind::Result, std::nullopt, {}}; }
    static Reply error(std::string uri, std::optional<std::vector<Value>> args = std::nullopt) {
        return {Kind::Error, std::move(args), std::move(uri)};
    }
    static Reply silent() { return {Kind::Silent, std::nullopt, {}}; }
    static Reply drop() { return {Kind::Drop, std::nullopt, {}}; }
};

using CallScript = std::function<Reply(const Call&)>;

struct Options {
    // The subprotocol the router confirms whatever the client asks for; none confirms nothing.
    std::optional<std::string> subprotocol = std::string("wamp.2.msgpack");
    // Whether a valid HELLO gets its WELCOME.
    bool welcome = true;
    std::uint64_t session = 7001;
};

class Router {
public:
    explicit Router(Options options = {});
    ~Router();
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    // "ws://127.0.0.1:<port>/v2/ws".
    std::string url() const;
    std::uint16_t port() const;

    // Answers every CALL of `procedure` through `script`. A procedure without a script is
    // refused with "wamp.error.no_such_procedure", as a router refuses a procedure nobody
    // registered.
    void on_call(std::string procedure, CallScript script);
    // Plain HTTP requests on the router's listener, such as the service's HTTPS calls at the
    // same base address.
    void serve_http(fake_ws::HttpHandler handler);
    // SUBSCRIBE gets SUBSCRIBED (the default), an ERROR with `uri`, or no answer.
    void confirm_subscriptions();
    void refuse_subscriptions(std::string uri);
    void ignore_subscriptions();

    // An EVENT [36, subscription, publication, {}, args] to every connection subscribed to
    // `topic`; returns how many got it.
    std::size_t publish(const std::string& topic, std::vector<Value> args);
    // A frame of the test's own on every open connection.
    void push(fake_ws::Frame frame);
    void push_binary(const base::Bytes& payload);
    // Ends every open connection without a close frame.
    void drop();
    // Stops reading on every open connection: pings go unanswered from then on.
    void stop_reading();

    std::vector<Received> received() const;
    // Waits until `done` holds for the messages received so far, at most `bound`.
    bool wait_for(const std::function<bool(const std::vector<Received>&)>& done,
                  std::chrono::milliseconds bound = std::chrono::seconds(5)) const;
    fake_ws::Record record() const;
    // Waits until `done` holds for the websocket record, at most `bound`.
    bool wait_for_record(const std::function<bool(const fake_ws::Record&)>& done,
                         std::chrono::milliseconds bound = std::chrono::seconds(5)) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fake_amp0
