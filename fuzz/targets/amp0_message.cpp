// What the AMP0 service sends over its websocket: one WAMP message per binary frame, and the
// records its answers and notifications carry. A message that reads writes back to bytes that
// read to the same message.
#include <string>
#include <variant>
#include <vector>

#include "fuzz/harness/target.h"
#include "velmarin_wallet/src/amp0/models.h"
#include "velmarin_wallet/src/amp0/wamp/message.h"

namespace {

namespace msg = velmarin_wallet::amp0::wamp::message;
namespace models = velmarin_wallet::amp0::models;
namespace mp = codec::msgpack;
using msg::WampId;

// The pointer leads into `message` itself, so it is good only while that message lives. Null
// covers two cases alike: a kind other than these three, and one of these three that came without
// args.
const msg::Args* args_of(const msg::Msg& message) {
    if (const auto* result = std::get_if<msg::Result>(&message)) {
        return result->args ? &*result->args : nullptr;
    }
    if (const auto* event = std::get_if<msg::Event>(&message)) {
        return event->args ? &*event->args : nullptr;
    }
    if (const auto* error = std::get_if<msg::Error>(&message)) {
        return error->args ? &*error->args : nullptr;
    }
    return nullptr;
}

// Bytes are compared rather than messages: the input is decoded, encoded, decoded and encoded once
// more, and the two encodings must match. The input itself need not equal the first encoding, so a
// message that came in a longer form than the encoder writes still passes.
void run(fuzz::Input input) {
    const auto message = msg::decode(input);
    if (!message) {
        FUZZ_CHECK(!message.error().empty(), "a refused message without a reason");
        return;
    }
    (void)msg::debug_text(*message);
    // Floats make == unfit (NaN); the bytes written must be a fixed point instead.
    const base::Bytes written = msg::encode(*message);
    const auto again = msg::decode(written);
    // `has_value` has to stay the left operand: it keeps `code(*again)` from reading an empty
    // result.
    FUZZ_CHECK(again.has_value() && msg::code(*again) == msg::code(*message),
               "a written message does not read");
    FUZZ_CHECK(msg::encode(*again) == written, "a written message reads as another");
    // The same args are tried as every payload type, whichever kind of message brought them. The
    // results are dropped because a mismatch is an ordinary outcome for arbitrary input; what
    // counts is that each parser copes with it.
    if (const msg::Args* args = args_of(*message)) {
        (void)velmarin_wallet::amp0::parse_args1<models::AuthenticateResult>(*args);
        (void)velmarin_wallet::amp0::parse_args1<models::ReceiveAddress>(*args);
        (void)velmarin_wallet::amp0::parse_args1<std::vector<models::PreviousAddress>>(*args);
        (void)velmarin_wallet::amp0::parse_args1<models::TransactionEvent>(*args);
        (void)velmarin_wallet::amp0::parse_args1<std::string>(*args);
        (void)velmarin_wallet::amp0::parse_args1<bool>(*args);
    }
}

void seeds(fuzz::Seeds& out) {
    const auto s = [](std::string text) { return mp::Value(mp::Str{std::move(text)}); };
    const auto u = [](std::uint64_t n) { return mp::Value(mp::UInt{n}); };
    // One positional argument, a map keyed by field name; the login and event args below have the
    // same shape.
    const msg::Args address{mp::Value(
        mp::Map{{s("subaccount"), u(1)}, {s("pointer"), u(3)}, {s("script"), s("0020ab")}})};
    const msg::Args login{mp::Value(
        mp::Map{{s("gait_path"), s(std::string(128, 'a'))},
                {s("receiving_id"), s("GA3")},
                {s("subaccounts"),
                 mp::Value(mp::Array{mp::Value(mp::Map{{s("pointer"), u(1)},
                                                       {s("receiving_id"), s("GA4")},
                                                       {s("type"), s("2of2_no_recovery")}})})}})};
    // Here the single argument is a list, and its one entry is itself an array, so 7 and "0020cd"
    // are told apart by position and not by key.
    const msg::Args previous{mp::Value(mp::Array{mp::Value(mp::Array{u(7), s("0020cd")})})};
    const msg::Args event{mp::Value(mp::Map{{s("subaccounts"), mp::Value(mp::Array{u(1)})},
                                            {s("txhash"), s(std::string(64, 'a'))}})};
    // Result, Event and Error entries take `args_of` through its three branches, while Welcome,
    // Subscribed and Goodbye reach its null return. Only "previous" fills the last field of a
    // Result, and the Error's lone string suits the `std::string` parse.
    const std::vector<std::pair<std::string, msg::Msg>> messages = {
        {"welcome", msg::Welcome{WampId{1}, {}}},
        {"login", msg::Result{WampId{1}, {}, login, std::nullopt}},
        {"address", msg::Result{WampId{2}, {}, address, std::nullopt}},
        {"previous", msg::Result{WampId{3}, {}, previous, mp::Map{{s("k"), mp::Value(mp::Nil{})}}}},
        {"error", msg::Error{48, WampId{4}, {}, "x.error", msg::Args{s("a")}, std::nullopt}},
        {"subscribed", msg::Subscribed{WampId{5}, WampId{6}}},
        {"event", msg::Event{WampId{6}, WampId{7}, {}, event, std::nullopt}},
        {"goodbye", msg::Goodbye{{}, "wamp.close.normal"}},
    };
    for (const auto& [name, message] : messages) out.add(name, msg::encode(message));
}

}  // namespace

VELMARIN_FUZZ_TARGET(amp0_message, run, seeds);
