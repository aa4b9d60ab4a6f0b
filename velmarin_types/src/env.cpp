#include "velmarin_types/src/env.h"

#include <fmt/format.h>

#include "platform/base/src/assert.h"

namespace velmarin_types::env {
namespace {

struct Row {
    std::string_view name;
    Network network;
    std::string_view host;
    std::uint16_t port;
    bool tls;
};

// The hosts of the public servers and the private-network address of the local ones belong to
// the server deployment. These are reserved example names and a private address (RFC 2606,
// RFC 1918) standing in until the deployment's own values are filled in.
constexpr std::array<Row, 5> kRows = {{
    {"prod", Network::Mainnet, "api.trading-server.example", 443, true},
    {"testnet", Network::Testnet, "api-testnet.trading-server.example", 443, true},
    {"local_liquid", Network::Mainnet, "10.0.0.2", 5001, false},
    {"local_testnet", Network::Testnet, "10.0.0.2", 6001, false},
    {"local_regtest", Network::Regtest, "127.0.0.1", 22615, false},
}};

const Row& row(Env env) {
    VM_ASSERT(env.value() < kRows.size(), "must be a declared environment");
    return kRows[env.value()];
}

}  // namespace

std::string_view Env::name() const {
    return row(*this).name;
}
Network Env::network() const {
    return row(*this).network;
}
std::string_view Env::host() const {
    return row(*this).host;
}
std::uint16_t Env::port() const {
    return row(*this).port;
}
bool Env::tls() const {
    return row(*this).tls;
}

std::string Env::base_server_ws_url(Env env) {
    const Row& r = row(env);
    return fmt::format("{}://{}:{}", r.tls ? "wss" : "ws", r.host, r.port);
}

}  // namespace velmarin_types::env
