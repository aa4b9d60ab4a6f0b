// The Electrum servers the settings keep: read back from the settings file on every start.
#include "fuzz/harness/target.h"
#include "velmarin_wallet/src/electrum_server.h"

namespace {

namespace es = velmarin_wallet::electrum_server;

void run(fuzz::Input input) {
    const auto servers = es::Servers::decode(input);
    if (!servers) return;
    // A later entry for a pair replaces an earlier one, so the bytes may shrink, but what they
    // say reads back the same, and writing it again is stable.
    const base::Bytes written = servers->encode();
    const auto again = es::Servers::decode(written);
    FUZZ_CHECK(again && *again == *servers, "written servers read as others");
    FUZZ_CHECK(again->encode() == written, "writing the servers is not stable");
    for (const auto& [key, server] : servers->choices()) {
        FUZZ_CHECK(!std::holds_alternative<es::Preset>(server) ||
                       std::get<es::Preset>(server) != es::Preset::Default,
                   "a default choice kept in the map");
        const es::Address address = servers->address(key.first, key.second);
        (void)address.liquid_url();
        (void)address.host_is_ip();
    }
}

void seeds(fuzz::Seeds& out) {
    using velmarin_wallet::network::Network;
    es::Servers servers;
    out.add("none", servers.encode());
    servers.set(Network::Mainnet, es::Chain::Liquid, es::Preset::Explorer);
    servers.set(Network::Testnet, es::Chain::Bitcoin, es::Preset::TestnetExplorer);
    out.add("presets", servers.encode());
    servers.set(Network::Mainnet, es::Chain::Bitcoin, es::Address{"electrum.example", 50002, true});
    servers.set(Network::Regtest, es::Chain::Liquid, es::Address{"::1", 60401, false});
    out.add("custom", servers.encode());
}

}  // namespace

VELMARIN_FUZZ_TARGET(electrum_servers, run, seeds);
