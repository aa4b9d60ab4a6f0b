// Where the AMP0 service is: its procedure namespace and websocket URLs, which belong to the
// service's operator and are set when the program is built, and the regtest service named by
// the environment.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bitcoin/src/extended_key.h"
#include "velmarin_types/src/proxy_address.h"
#include "velmarin_wallet/src/network.h"

namespace velmarin_wallet::amp0 {

// The reverse-domain prefix of every procedure and topic name of the service.
std::string_view procedure_namespace();

// "{namespace}.{suffix}": the name of one of the service's procedures or topics.
std::string procedure(std::string_view suffix);

// The regtest service's websocket URL when VELMARIN_AMP0_REGTEST names none.
inline constexpr std::string_view kDefaultRegtestUrl = "ws://127.0.0.1:8080/v2/ws";

// Whether `proxy` is the local onion proxy, 127.0.0.1:9050, the one address that selects the
// service's onion URL; any other proxy carries the clear URL.
bool is_onion_proxy(const std::optional<velmarin_types::proxy_address::ProxyAddress>& proxy);

// The websocket URL of the service for `network` reached through `proxy`: the clear "wss" URL, or
// the onion "ws" URL through the local onion proxy; for regtest the URL of RegtestBackend, or
// kDefaultRegtestUrl.
std::string websocket_url(network::Network network,
                          const std::optional<velmarin_types::proxy_address::ProxyAddress>& proxy);

// The name under which the service knows itself at the head of the login text.
std::string_view login_domain();

// The key of the gait path's HMAC: the service's domain followed by " HD wallet path".
std::string_view gait_path_label();

// The HTTPS base address of the service's delayed-signature endpoint on the main or the test
// network (not regtest, whose endpoint RegtestBackend names). A placeholder until a build names
// the operator's addresses; `is_placeholder_url` tells.
std::string_view cosign_base_url(network::Network network);

// Whether `url` is one of the built-in placeholders, which name no host anyone runs: a build
// without the operator's values has no service to reach on the main and test networks.
bool is_placeholder_url(std::string_view url);

// The regtest service: its websocket URL, its delayed-signature URL and its master extended
// public key.
struct RegtestBackend {
    std::string ws_url;
    std::string delayed_signature_url;
    bitcoin::Xpub service_xpub;

    // VELMARIN_AMP0_REGTEST, read and parsed once per process. Unset, or unreadable (which is
    // logged at error level as "ignore VELMARIN_AMP0_REGTEST: {why}"), it is nothing.
    static const std::optional<RegtestBackend>& get();
    // "URL,SERVICE_XPUB" with an http or https URL: "expected URL,SERVICE_XPUB" without a comma,
    // "expected an http(s) URL, got {url}" and "invalid service xpub: {why}" otherwise.
    static std::expected<RegtestBackend, std::string> parse(std::string_view text);

    friend bool operator==(const RegtestBackend&, const RegtestBackend&) = default;
};

}  // namespace velmarin_wallet::amp0
