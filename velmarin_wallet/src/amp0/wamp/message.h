// WAMP messages as the AMP0 service speaks them: one MessagePack array per binary websocket
// message, the code first, then the fields of its kind, then the optional positional and keyword
// arguments.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/msgpack/encode.h"
#include "platform/codec/src/msgpack/record.h"
#include "platform/codec/src/msgpack/value.h"
#include "velmarin_wallet/src/amp0/error.h"
#include "velmarin_wallet/src/amp0/wamp/common.h"

namespace velmarin_wallet::amp0::wamp::message {

using common::Dict;
using common::WampId;

// Positional arguments: any MessagePack values, kept as received.
using Args = std::vector<codec::msgpack::Value>;
// Keyword arguments: text keys over values of the JSON data model (no bin, no ext, text keys
// only, all text valid UTF-8), kept as received.
using Kwargs = codec::msgpack::Map;

struct Hello {
    std::string realm;
    Dict details;
    friend bool operator==(const Hello&, const Hello&) = default;
};
struct Welcome {
    WampId session;
    Dict details;
    friend bool operator==(const Welcome&, const Welcome&) = default;
};
struct Abort {
    Dict details;
    std::string reason;
    friend bool operator==(const Abort&, const Abort&) = default;
};
struct Goodbye {
    Dict details;
    std::string reason;
    friend bool operator==(const Goodbye&, const Goodbye&) = default;
};
struct Error {
    std::uint64_t type = 0;  // the code of the failed request's kind
    WampId request;
    Dict details;
    std::string error;  // the error URI
    std::optional<Args> args;
    std::optional<Kwargs> kwargs;
    friend bool operator==(const Error&, const Error&) = default;
};
struct Subscribe {
    WampId request;
    Dict options;
    std::string topic;
    friend bool operator==(const Subscribe&, const Subscribe&) = default;
};
struct Subscribed {
    WampId request;
    WampId subscription;
    friend bool operator==(const Subscribed&, const Subscribed&) = default;
};
struct Unsubscribe {
    WampId request;
    WampId subscription;
    friend bool operator==(const Unsubscribe&, const Unsubscribe&) = default;
};
struct Unsubscribed {
    WampId request;
    friend bool operator==(const Unsubscribed&, const Unsubscribed&) = default;
};
struct Event {
    WampId subscription;
    WampId publication;
    Dict details;
    std::optional<Args> args;
    std::optional<Kwargs> kwargs;
    friend bool operator==(const Event&, const Event&) = default;
};
struct Call {
    WampId request;
    Dict options;
    std::string procedure;
    std::optional<Args> args;
    std::optional<Kwargs> kwargs;
    friend bool operator==(const Call&, const Call&) = default;
};
struct Result {
    WampId request;
    Dict details;
    std::optional<Args> args;
    std::optional<Kwargs> kwargs;
    friend bool operator==(const Result&, const Result&) = default;
};

using Msg = std::variant<Hello, Welcome, Abort, Goodbye, Error, Subscribe, Subscribed, Unsubscribe,
                         Unsubscribed, Event, Call, Result>;

inline constexpr std::uint64_t kHello = 1;
inline constexpr std::uint64_t kWelcome = 2;
inline constexpr std::uint64_t kAbort = 3;
inline constexpr std::uint64_t kGoodbye = 6;
inline constexpr std::uint64_t kError = 8;
inline constexpr std::uint64_t kSubscribe = 32;
inline constexpr std::uint64_t kSubscribed = 33;
inline constexpr std::uint64_t kUnsubscribe = 34;
inline constexpr std::uint64_t kUnsubscribed = 35;
inline constexpr std::uint64_t kEvent = 36;
inline constexpr std::uint64_t kCall = 48;
inline constexpr std::uint64_t kResult = 50;

// The message's code.
std::uint64_t code(const Msg& msg);

// The bytes of one message: an array of the code and the fields, then `args` when there are
// arguments of either kind (an empty array when only `kwargs` is given), then `kwargs`. Cannot
// fail.
base::Bytes encode(const Msg& msg);

// The payload of one received binary message. Bytes after its first value are ignored. The
// failure text is what the session reports after "invalid WAMP message: ".
std::expected<Msg, std::string> decode(base::ByteSpan payload);

// The client's HELLO: realm "realm1", announcing the four roles with call time-outs for caller
// and callee.
Hello hello();
// A SUBSCRIBE of `topic` with an exact match.
Subscribe subscribe(WampId request, std::string topic);
// A CALL of `procedure` asking the service for a 30 s time-out; `args` is always written.
Call call(WampId request, std::string procedure, Args args);

// "Result { request: 7, details: {}, args: None, kwargs: None }" and the like; positional and
// keyword arguments show their count only, since they may carry credentials.
std::string debug_text(const Msg& msg);

// The first positional argument of a call's answer as a T (a record, text, a boolean, a list of
// records): "empty arguments" without one, else the argument is encoded again and read as T,
// a failure giving "parsing {T's full name} failed: {the reader's text}". Further arguments
// are ignored. Both failures are protocol errors.
template <class T>
std::expected<T, amp0::Error> parse_args1(Args args) {
    if (args.empty()) return std::unexpected(amp0::Error{amp0::error::Protocol{"empty arguments"}});
    const base::Bytes bytes = codec::msgpack::encode(args.front());
    auto value = codec::msgpack::read<T>(bytes);
    if (!value) {
        return std::unexpected(amp0::Error{amp0::error::Protocol{
            "parsing " + codec::msgpack::type_name<T>() + " failed: " + value.error().what()}});
    }
    return std::move(*value);
}

}  // namespace velmarin_wallet::amp0::wamp::message

namespace velmarin_wallet::amp0 {
using wamp::message::parse_args1;
}  // namespace velmarin_wallet::amp0
