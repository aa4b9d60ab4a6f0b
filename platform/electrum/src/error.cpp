/*
 * Turns an error value into one English sentence, builds plain errors and tells which kinds are
 * failures of the transport. The text of a refusal goes through describe_error_object, which reads
 * the server's JSON leniently and falls back to the raw text. An error made of several attempts
 * joins the texts of those attempts, so what() calls itself for them.
 */
#include "platform/electrum/src/error.h"

#include <fmt/format.h>

#include <optional>

#include "platform/codec/src/json/codec.h"

namespace electrum {
namespace {

// The members of a JSON-RPC error object that its text shows; either may be missing or of any
// type, since servers differ.
struct ErrorObjectView {
    std::optional<codec::json::RawValue> code;
    std::optional<codec::json::RawValue> message;
};
constexpr auto json_record(const ErrorObjectView*) {
    using codec::json::field;
    return codec::json::record<ErrorObjectView>("ErrorObject",
                                                field("code", &ErrorObjectView::code),
                                                field("message", &ErrorObjectView::message));
}

// The object {"code":1,"message":"busy"} gives: busy (code 1). An object that cannot be read, or
// that has no message, is shown as its whole JSON text, so that what the server said is not lost.
std::string describe_error_object(const codec::json::RawValue& object) {
    auto view = codec::json::read<ErrorObjectView>(object.text);
    if (!view || !view->message) return object.text;
    std::string message = view->message->text;
    // A message that is a JSON string loses its quotes and escapes here; a number or an object
    // stays as JSON text.
    if (auto text = codec::json::read<std::string>(message)) message = *text;
    if (view->code) return fmt::format("{} (code {})", message, view->code->text);
    return message;
}

}  // namespace

std::string Error::what() const {
    switch (kind) {
        case Kind::InvalidEndpoint:
            return fmt::format("invalid Electrum server address \"{}\": {}", server, detail);
        case Kind::Connect:
            return fmt::format("can't connect to the Electrum server {}: {}", server, detail);
        case Kind::Proxy:
            return fmt::format("can't reach the Electrum server {} through the proxy: {}", server,
                               detail);
        case Kind::Tls:
            return fmt::format("TLS with the Electrum server {} failed: {}", server, detail);
        case Kind::Io:
            return fmt::format("the connection to the Electrum server {} failed: {}", server,
                               detail);
        case Kind::Timeout:
            return fmt::format("the Electrum server {} did not answer in time ({})", server,
                               detail);
        case Kind::Protocol:
            return fmt::format("the Electrum server {} sent an invalid reply: {}", server, detail);
        case Kind::Server:
            return fmt::format("the Electrum server {} refused {}: {}", server, detail,
                               describe_error_object(error_object));
        case Kind::AllAttemptsFailed: {
            std::string text = fmt::format("all {} attempts failed", attempts.size());
            for (std::size_t i = 0; i < attempts.size(); ++i) {
                // Two attempts with the texts A and B give: all 2 attempts failed: A; B
                text += fmt::format("{} {}", i == 0 ? ":" : ";", attempts[i].what());
            }
            return text;
        }
    }
    // Each listed kind has returned by now; this serves a value outside the enumeration.
    return detail;
}

Error Error::of(Kind kind, std::string server, std::string detail) {
    Error e;
    e.kind = kind;
    e.server = std::move(server);
    e.detail = std::move(detail);
    return e;
}

bool Error::is_transport_failure() const {
    switch (kind) {
        case Kind::Connect:
        case Kind::Proxy:
        case Kind::Tls:
        case Kind::Io:
        case Kind::Timeout:
            return true;
        // AllAttemptsFailed lands here too, even when its attempts were transport failures
        // themselves.
        default:
            return false;
    }
}

}  // namespace electrum
