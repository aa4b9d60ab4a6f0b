/*
 * Builds the base URL of each network by starting from the built-in values and letting
 * override_from replace them one at a time, then picks one by network or rewrites its scheme.
 */
#include "velmarin_wallet/src/server_urls.h"

#include "platform/base/src/log.h"
#include "platform/codec/src/utf8.h"
#include "velmarin_types/src/env.h"

namespace velmarin_wallet::server_urls {

namespace {

constexpr std::string_view kLogTarget = "velmarin_wallet::server_urls";

// Leaves url untouched when the variable gives no text or is blank after trimming, so the default
// survives.
void override_from(const environment::Getter& get, std::string_view variable, std::string& url) {
    const auto value = environment::text(get, variable);
    if (!value) return;
    const std::string_view trimmed = codec::trim_white_space(*value);
    if (trimmed.empty()) return;
    VM_INFO("{} overrides the server URL: {}", variable, *value);
    url = std::string(trimmed);
}

}  // namespace

ServerUrls ServerUrls::from_env(const environment::Getter& get) {
    using velmarin_types::env::Env;
    ServerUrls urls{Env::base_server_ws_url(Env::Prod), Env::base_server_ws_url(Env::Testnet),
                    Env::base_server_ws_url(Env::LocalRegtest)};
    override_from(get, kMainnetVariable, urls.mainnet);
    override_from(get, kTestnetVariable, urls.testnet);
    override_from(get, kRegtestVariable, urls.regtest);
    return urls;
}

const std::string& ServerUrls::url(network::Network network) const {
    switch (network) {
        case network::Network::Mainnet:
            return mainnet;
        case network::Network::Testnet:
            return testnet;
        case network::Network::Regtest:
            break;
    }
    // Regtest arrives here through its break, so every way out of the switch returns a reference.
    return regtest;
}

std::string http_url(std::string_view url) {
    if (url.starts_with("ws")) return "http" + std::string(url.substr(2));
    return std::string(url);
}

}  // namespace velmarin_wallet::server_urls
