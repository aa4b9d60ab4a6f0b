// A Liquid chain served by the fake Electrum server, and what the tests of the Electrum client
// and of the full scan ask of it: clients connected to it, the lines it read, and answers of a
// server that lies.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/base/src/hex.h"
#include "platform/elements/src/network.h"
#include "testing/fakes/fake_electrum/src/liquid_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "zorv_purse/src/electrum_client.h"

namespace fixture {

using zorv_purse::clients::blocking::electrum_client::ElectrumClient;
using zorv_purse::clients::blocking::electrum_client::ElectrumClientBuilder;

inline const elements::AssetId kPolicyAsset =
    elements::network_params(elements::Network::ElementsRegtest).policy_asset;

inline ElectrumClient connect(const fake_electrum::Server& server) {
    auto client = ElectrumClientBuilder(server.url()).build();
    EXPECT_TRUE(client.has_value()) << client.error().what();
    return std::move(*client);
}

// How many lines the server read that ask `method`, and how many requests those held.
struct Asked {
    std::size_t lines = 0;
    std::size_t requests = 0;
};
inline Asked asked(const fake_electrum::Server& server, std::string_view method) {
    Asked out;
    for (const auto& line : server.received()) {
        const auto n = std::count(line.methods.begin(), line.methods.end(), method);
        if (n > 0) ++out.lines;
        out.requests += static_cast<std::size_t>(n);
    }
    return out;
}
using fake_electrum::batch_sizes;
using fake_electrum::lie;

inline std::string quoted_hex(base::ByteSpan bytes) {
    return "\"" + base::to_hex(bytes) + "\"";
}

}  // namespace fixture
