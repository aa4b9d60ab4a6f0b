/*
 * Decides which names and URLs the wallet uses for the AMP0 service. For the main and test
 * networks each value is fixed at compile time, either the build's own or a placeholder, and
 * websocket_url picks between the clear and the onion address by looking at the proxy. Regtest
 * takes its values at run time from one environment variable, which RegtestBackend::get parses on
 * first use and keeps. Callers can test a URL with is_placeholder_url before connecting.
 */
#include "velmarin_wallet/src/amp0/service.h"

#include <fmt/format.h>

#include <cstdlib>

#include "generated/deployment.h"
#include "platform/base/src/log.h"
#include "platform/codec/src/utf8.h"

namespace velmarin_wallet::amp0 {

namespace {

constexpr std::string_view kLogTarget = "velmarin_wallet::amp0";
// Also handed to getenv as a C string, which works because the view covers a whole literal and the
// terminating null follows it.
constexpr std::string_view kRegtestVariable = "VELMARIN_AMP0_REGTEST";

// Until a build names the operator's values (the CMake settings VELMARIN_AMP0_NAMESPACE and
// VELMARIN_AMP0_{MAINNET,TESTNET}_{URL,ONION_URL}), these placeholders stand in: a namespace of
// our own and hosts under ".invalid", which never resolve. A placeholder URL is never contacted.
constexpr std::string_view kPlaceholderNamespace = "invalid.velmarin.amp0";
constexpr std::string_view kPlaceholderMainnetUrl = "wss://amp0-mainnet.invalid/v2/ws";
constexpr std::string_view kPlaceholderMainnetOnionUrl = "ws://amp0-mainnet-onion.invalid/v2/ws";
constexpr std::string_view kPlaceholderTestnetUrl = "wss://amp0-testnet.invalid/v2/ws";
constexpr std::string_view kPlaceholderTestnetOnionUrl = "ws://amp0-testnet-onion.invalid/v2/ws";

// The login text's domain and the gait-path label (VELMARIN_AMP0_LOGIN_DOMAIN and
// VELMARIN_AMP0_GAIT_PATH_LABEL) and the delayed-signature base addresses
// (VELMARIN_AMP0_{MAINNET,TESTNET}_COSIGN_URL) are the operator's as well. The label keeps the
// 30-byte shape of the real one: a 15-character domain and " HD wallet path".
constexpr std::string_view kPlaceholderLoginDomain = "amp0-sv.invalid";
constexpr std::string_view kPlaceholderGaitPathLabel = "amp0-sv.invalid HD wallet path";
constexpr std::string_view kPlaceholderMainnetCosignUrl = "https://amp0-mainnet.invalid";
constexpr std::string_view kPlaceholderTestnetCosignUrl = "https://amp0-testnet.invalid";

// An operator value left empty in the build is its placeholder.
constexpr std::string_view given_or(std::string_view given, std::string_view placeholder) {
    // Used in constant initialisers, so the choice is made at compile time and nothing in the
    // environment can alter it later.
    return given.empty() ? placeholder : given;
}

constexpr std::string_view kLoginDomain =
    given_or(deployment::kAmp0LoginDomain, kPlaceholderLoginDomain);
constexpr std::string_view kGaitPathLabel =
    given_or(deployment::kAmp0GaitPathLabel, kPlaceholderGaitPathLabel);
constexpr std::string_view kMainnetCosignUrl =
    given_or(deployment::kAmp0MainnetCosignUrl, kPlaceholderMainnetCosignUrl);
constexpr std::string_view kTestnetCosignUrl =
    given_or(deployment::kAmp0TestnetCosignUrl, kPlaceholderTestnetCosignUrl);
constexpr std::string_view kNamespace = given_or(deployment::kAmp0Namespace, kPlaceholderNamespace);
constexpr std::string_view kMainnetUrl =
    given_or(deployment::kAmp0MainnetUrl, kPlaceholderMainnetUrl);
constexpr std::string_view kMainnetOnionUrl =
    given_or(deployment::kAmp0MainnetOnionUrl, kPlaceholderMainnetOnionUrl);
constexpr std::string_view kTestnetUrl =
    given_or(deployment::kAmp0TestnetUrl, kPlaceholderTestnetUrl);
constexpr std::string_view kTestnetOnionUrl =
    given_or(deployment::kAmp0TestnetOnionUrl, kPlaceholderTestnetOnionUrl);

}  // namespace

std::string_view procedure_namespace() {
    return kNamespace;
}

std::string procedure(std::string_view suffix) {
    return fmt::format("{}.{}", kNamespace, suffix);
}

std::string_view login_domain() {
    return kLoginDomain;
}

std::string_view gait_path_label() {
    return kGaitPathLabel;
}

std::string_view cosign_base_url(network::Network network) {
    // Every network but the main one gets the test network's address here, so a regtest caller has
    // to take delayed_signature_url from RegtestBackend instead.
    return network == network::Network::Mainnet ? kMainnetCosignUrl : kTestnetCosignUrl;
}

bool is_onion_proxy(const std::optional<velmarin_types::proxy_address::ProxyAddress>& proxy) {
    // Parsed once, on the first call. The text is a valid address, so the dereference below finds
    // a value.
    static const auto kLocal = velmarin_types::proxy_address::IpAddress::parse("127.0.0.1");
    return proxy && proxy->ip == *kLocal && proxy->port == 9050;
}

bool is_placeholder_url(std::string_view url) {
    // The whole text is compared, so the test has to be made before a path is appended to a cosign
    // base address; with a path added it would no longer match.
    return url == kPlaceholderMainnetUrl || url == kPlaceholderMainnetOnionUrl ||
           url == kPlaceholderTestnetUrl || url == kPlaceholderTestnetOnionUrl ||
           url == kPlaceholderMainnetCosignUrl || url == kPlaceholderTestnetCosignUrl;
}

std::string websocket_url(network::Network network,
                          const std::optional<velmarin_types::proxy_address::ProxyAddress>& proxy) {
    const bool onion = is_onion_proxy(proxy);
    switch (network) {
        case network::Network::Mainnet:
            return std::string(onion ? kMainnetOnionUrl : kMainnetUrl);
        case network::Network::Testnet:
            return std::string(onion ? kTestnetOnionUrl : kTestnetUrl);
        case network::Network::Regtest:
            break;
    }
    // On regtest the proxy has no influence on the URL. A variable that is unset or failed to
    // parse leads to the default URL.
    const auto& backend = RegtestBackend::get();
    return backend ? backend->ws_url : std::string(kDefaultRegtestUrl);
}

std::expected<RegtestBackend, std::string> RegtestBackend::parse(std::string_view text) {
    // The first comma separates the two parts, so the URL itself can't contain one.
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::unexpected("expected URL,SERVICE_XPUB");
    // Spaces and trailing slashes go first so that the paths added below don't get a double slash.
    // An https URL whose rest is "host:80/" gives scheme "wss" and rest "host:80", hence a
    // websocket URL ending in "host:80/v2/ws", while the delayed-signature URL keeps https.
    std::string_view url = codec::trim_white_space(text.substr(0, comma));
    while (url.ends_with('/')) url.remove_suffix(1);
    std::string_view scheme;
    std::string_view rest;
    // The prefix match is case-sensitive, and the 7 and 8 cut below are the lengths of the two
    // prefixes.
    if (url.starts_with("http://")) {
        scheme = "ws";
        rest = url.substr(7);
    } else if (url.starts_with("https://")) {
        scheme = "wss";
        rest = url.substr(8);
    } else {
        return std::unexpected(fmt::format("expected an http(s) URL, got {}", url));
    }
    auto xpub = bitcoin::Xpub::parse(codec::trim_white_space(text.substr(comma + 1)));
    if (!xpub) return std::unexpected("invalid service xpub: " + xpub.error().what());
    return RegtestBackend{fmt::format("{}://{}/v2/ws", scheme, rest),
                          fmt::format("{}/delayed_signature", url), std::move(*xpub)};
}

const std::optional<RegtestBackend>& RegtestBackend::get() {
    // The static is initialised once, even when several threads arrive together, so a change of
    // the variable after the first call has no effect. A text that doesn't parse is treated as
    // unset after the log line, and the program goes on.
    static const std::optional<RegtestBackend> backend = []() -> std::optional<RegtestBackend> {
        const char* text = std::getenv(kRegtestVariable.data());
        if (!text) return std::nullopt;
        auto parsed = parse(text);
        if (!parsed) {
            VM_ERROR("ignore {}: {}", kRegtestVariable, parsed.error());
            return std::nullopt;
        }
        return std::move(*parsed);
    }();
    return backend;
}

}  // namespace velmarin_wallet::amp0
