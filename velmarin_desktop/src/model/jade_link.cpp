/*
 * Turns the effects of the Jade manager into those of the model and works out the steps of the PIN
 * unlock, during which the host carries messages between the device and its PIN server.
 * `unlock_step` reads a device reply and yields either the outcome or an HTTP request;
 * `pinserver_reply` wraps the server's answer as the next device request, whose reply goes to
 * `unlock_step` again. The functions keep no state of the exchange, so the caller has to hold on
 * to `on_reply` between the two.
 */
#include "velmarin_desktop/src/model/jade_link.h"

#include "platform/base/src/log.h"
#include "velmarin_wallet/src/jade/json_bridge.h"

namespace velmarin_desktop::model::jade_link {

namespace {

namespace jade = velmarin_wallet::jade;
namespace protocol = velmarin_wallet::jade::protocol;

constexpr std::string_view kTarget = "velmarin_desktop::model::jade_link";

// The local Tor proxy: only behind it does the device's onion URL resolve.
bool is_tor(const std::optional<velmarin_types::proxy_address::ProxyAddress>& proxy) {
    static const auto tor = velmarin_types::proxy_address::IpAddress::parse("127.0.0.1");
    return proxy && proxy->ip == tor && proxy->port == 9050;
}

}  // namespace

namespace detail {

// The command is moved out only when the result is true; after false the item is untouched and the
// caller can still read it.
bool forward(jade::Effect& item, Effects& effects) {
    if (auto* device = std::get_if<jade::effect::Device>(&item)) {
        effects.push_back(effect::Device{device->id, std::move(device->command)});
        return true;
    }
    if (auto* timer = std::get_if<jade::effect::StartTimer>(&item)) {
        effects.push_back(effect::Timer{timer->id, timer->delay});
        return true;
    }
    return false;
}

void log_dropped(jade::ReqId id) {
    VM_LOG_TO(kTarget, base::log::Level::Debug, "reply to a dropped Jade request {}", id.value);
}

}  // namespace detail

std::expected<UnlockStep, jade::Error> unlock_step(
    JadeResult result, const std::optional<velmarin_types::proxy_address::ProxyAddress>& proxy) {
    // The error keeps its type, so the caller can tell a disconnection from a failed unlock.
    if (!result) return std::unexpected(std::move(result.error()));
    std::optional<protocol::AuthUserResult> auth;
    if (auto* reply = std::get_if<protocol::Response::AuthUser>(&result->kind)) {
        auth = std::move(reply->value);
    } else if (auto* generic = std::get_if<protocol::Response::Generic>(&result->kind)) {
        // The reply to a relayed answer is generic, because `pinserver_reply` sends a generic
        // request; parsing brings it to the same type as the first reply.
        auto parsed = protocol::AuthUserResult::from_value(std::move(generic->value));
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        auth = std::move(*parsed);
    } else {
        return std::unexpected(jade::Error::protocol("unexpected reply: " + result->debug()));
    }
    if (const auto* done = std::get_if<protocol::auth_user_result::Done>(&*auth)) {
        return unlock_step_result::Done{done->unlocked};
    }
    const auto& asked = std::get<protocol::auth_user_result::Http>(*auth).request;
    std::optional<std::string_view> url;
    if (is_tor(proxy)) url = asked.url(true);
    // Also the way out when the proxy is Tor but the device named no onion URL.
    if (!url) url = asked.url(false);
    if (!url) return std::unexpected(jade::Error::protocol("the pinserver request has no URL"));
    // The device speaks CBOR and the server JSON, so the parameters are converted here and the
    // answer is converted back in `pinserver_reply`.
    auto body = protocol::cbor_to_json(asked.params.data);
    if (!body) return std::unexpected(std::move(body.error()));
    velmarin_wallet::http::HttpRequest request{
        .url = std::string(*url),
        .if_modified_since = std::nullopt,
        .json = codec::json::RawValue{body->dump()},
        .timeout = kPinServerTimeout,
        .proxy = proxy,
        .method = velmarin_wallet::http::HttpMethod::Post,
    };
    return unlock_step_result::Http{std::move(request), asked.on_reply};
}

std::expected<protocol::Request, std::string> pinserver_reply(
    std::string_view on_reply, std::expected<codec::json::RawValue, std::string> answer) {
    if (!answer) return std::unexpected(std::move(answer.error()));
    // The answer was checked to be one JSON value when it arrived; parsing it cannot fail.
    auto json = protocol::Json::parse(answer->text, nullptr, false);
    // With exceptions turned off, bad text parses to a discarded value, which must not reach the
    // conversion.
    if (json.is_discarded()) return std::unexpected("invalid JSON in the PIN server's answer");
    auto cbor = protocol::json_to_cbor(json);
    if (!cbor) return std::unexpected(cbor.error().what());
    return protocol::Request{protocol::Request::Generic{std::string(on_reply), std::move(*cbor)}};
}

}  // namespace velmarin_desktop::model::jade_link
