// Where the trading server of each network is reached: a built-in base URL per network that an
// environment variable can replace. Read once at start-up.
#pragma once

#include <string>
#include <string_view>

#include "velmarin_wallet/src/environment.h"
#include "velmarin_wallet/src/network.h"

namespace velmarin_wallet::server_urls {

inline constexpr std::string_view kMainnetVariable = "VELMARIN_SERVER_URL_MAINNET";
inline constexpr std::string_view kTestnetVariable = "VELMARIN_SERVER_URL_TESTNET";
inline constexpr std::string_view kRegtestVariable = "VELMARIN_SERVER_URL_REGTEST";

// The base websocket URL of the trading server per network.
struct ServerUrls {
    std::string mainnet;
    std::string testnet;
    std::string regtest;

    // The built-in URLs, each replaced by its variable when that is set to UTF-8 text that is
    // not only white space (trimmed, not checked further: a bad one fails at connect). Every
    // override is logged. Never fails.
    static ServerUrls from_env(const environment::Getter& get = environment::process);

    const std::string& url(network::Network network) const;
    friend bool operator==(const ServerUrls&, const ServerUrls&) = default;
};

// The HTTP form of a websocket URL: "ws" at its start becomes "http" ("wss://" becomes
// "https://"); any other text is returned as it is.
std::string http_url(std::string_view url);

}  // namespace velmarin_wallet::server_urls
