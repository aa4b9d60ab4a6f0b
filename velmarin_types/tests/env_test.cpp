/*
 * Pins the table of environments: their order, names, networks, ports and TLS flags, and the
 * websocket URL built from them. One test walks its expected rows in step with Env::kAll.
 */
#include "velmarin_types/src/env.h"

#include <gtest/gtest.h>

#include <string>

namespace velmarin_types::env {
namespace {

TEST(Env, HoldsTheFixedTableAndBuildsEachWebsocketUrl) {
    struct Case {
        Env env;
        std::string_view name;
        Network network;
        std::uint16_t port;
        bool tls;
    };
    const Case cases[] = {
        {Env::Prod, "prod", Network::Mainnet, 443, true},
        {Env::Testnet, "testnet", Network::Testnet, 443, true},
        {Env::LocalLiquid, "local_liquid", Network::Mainnet, 5001, false},
        {Env::LocalTestnet, "local_testnet", Network::Testnet, 6001, false},
        {Env::LocalRegtest, "local_regtest", Network::Regtest, 22615, false},
    };
    // Ends the test on a size mismatch, because the loop uses the same index for both tables.
    ASSERT_EQ(std::size(cases), Env::kAll.size());
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        EXPECT_EQ(Env::kAll[k], c.env.value());
        EXPECT_EQ(c.env.name(), c.name);
        EXPECT_EQ(c.env.network(), c.network) << c.name;
        EXPECT_EQ(c.env.port(), c.port) << c.name;
        EXPECT_EQ(c.env.tls(), c.tls) << c.name;
        EXPECT_FALSE(c.env.host().empty()) << c.name;
        // The port is written even where the scheme implies it.
        std::string expected = std::string(c.tls ? "wss://" : "ws://") + std::string(c.env.host()) +
                               ":" + std::to_string(c.port);
        EXPECT_EQ(Env::base_server_ws_url(c.env), expected);
    }
    // Spelled out in full, since the loop takes the host from the environment itself and so
    // accepts any non-empty one.
    EXPECT_EQ(Env::base_server_ws_url(Env::LocalRegtest), "ws://127.0.0.1:22615");
    // The two local environments share a host and differ by port, 5001 and 6001.
    EXPECT_EQ(Env(Env::LocalLiquid).host(), Env(Env::LocalTestnet).host());
}

}  // namespace
}  // namespace velmarin_types::env
