// The fixed table of trading-server environments, from which the server's websocket URL is built.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmarin_types::env {

enum class Network { Mainnet, Testnet, Regtest };

// One of the five environments; its values are constants, nothing changes them at run time.
class Env {
public:
    enum Value : std::uint8_t { Prod, Testnet, LocalLiquid, LocalTestnet, LocalRegtest };
    static constexpr std::array<Value, 5> kAll = {Prod, Testnet, LocalLiquid, LocalTestnet,
                                                  LocalRegtest};

    constexpr Env(Value value) : value_(value) {}

    constexpr Value value() const { return value_; }
    // "prod", "testnet", "local_liquid", "local_testnet" or "local_regtest".
    std::string_view name() const;
    Network network() const;
    std::string_view host() const;
    std::uint16_t port() const;
    bool tls() const;

    // "wss://" with TLS and "ws://" without, the host, ":" and the port, always written:
    // "ws://127.0.0.1:22615" for LocalRegtest.
    static std::string base_server_ws_url(Env env);

    friend constexpr bool operator==(Env, Env) = default;

private:
    Value value_;
};

}  // namespace velmarin_types::env
