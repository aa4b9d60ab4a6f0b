/*
 * Resolves the server choice of a network and chain to a host, port and TLS flag, and converts the
 * choices to and from bytes. Only departures from the default are kept: get() fills in
 * Preset::Default for an absent pair, and set() erases the pair when given it. address() takes the
 * choice from get() and resolves a preset through preset_address(), where an empty answer means
 * that the pair is not served. Decoded entries pass through set() as well, so they obey the same
 * rule.
 */
#include "velmarin_wallet/src/electrum_server.h"

#include <fmt/format.h>

#include "generated/deployment.h"
#include "platform/base/src/assert.h"
#include "velmarin_types/src/proxy_address.h"

namespace velmarin_wallet::electrum_server {

namespace {

Address tls(std::string_view host, std::uint16_t port) {
    return {std::string(host), port, true};
}

}  // namespace

std::string_view preset_label(Preset preset) {
    switch (preset) {
        case Preset::Default:
            return "Velmarin";
        case Preset::Explorer:
            return "Explorer";
        case Preset::TestnetExplorer:
            return deployment::kTestnetElectrumHost;
    }
    return "Preset";
}

std::string Address::host_port() const {
    // Without brackets the port would run into an IPv6 host: "::1:50001" reads as an address
    // itself.
    if (host.find(':') != std::string::npos) return fmt::format("[{}]:{}", host, port);
    return fmt::format("{}:{}", host, port);
}

std::string Address::to_string() const {
    return (tls ? "ssl://" : "tcp://") + host_port();
}

zorv_purse::clients::electrum_url::ElectrumUrl Address::liquid_url() const {
    // A host-and-port text never starts with a scheme, and the name is checked exactly when TLS
    // is used, so neither refusal of create() can happen.
    auto url = zorv_purse::clients::electrum_url::ElectrumUrl::create(host_port(), tls, tls);
    VM_ASSERT(url.has_value(), "must not fail");
    return std::move(*url);
}

bool Address::host_is_ip() const {
    return velmarin_types::proxy_address::IpAddress::parse(host).has_value();
}

std::optional<Address> preset_address(Network network, Chain chain, Preset preset) {
    const bool liquid = chain == Chain::Liquid;
    switch (preset) {
        case Preset::Default:
            // One host serves four pairs, told apart by port alone: Bitcoin on Testnet gets 12012.
            // Regtest matches neither test and gets nothing.
            if (network == Network::Mainnet)
                return tls(deployment::kElectrumHost, liquid ? 12001 : 12011);
            if (network == Network::Testnet)
                return tls(deployment::kElectrumHost, liquid ? 12002 : 12012);
            return std::nullopt;
        case Preset::Explorer:
            if (network == Network::Mainnet) {
                return tls(liquid ? deployment::kExplorerElectrumLiquidHost
                                  : deployment::kExplorerElectrumBitcoinHost,
                           50002);
            }
            if (network == Network::Testnet && liquid) {
                return tls(deployment::kExplorerElectrumLiquidTestnetHost, 50002);
            }
            return std::nullopt;
        case Preset::TestnetExplorer:
            if (network == Network::Testnet && !liquid) {
                return tls(deployment::kTestnetElectrumHost, 60602);
            }
            return std::nullopt;
    }
    return std::nullopt;
}

Server Servers::get(Network network, Chain chain) const {
    const auto found = choices_.find({network, chain});
    return found == choices_.end() ? Server{Preset::Default} : found->second;
}

void Servers::set(Network network, Chain chain, Server server) {
    // Holding the default would make equal choices compare unequal. A custom Address with the
    // default's own host and port is another variant alternative, so it is stored.
    if (server == Server{Preset::Default}) {
        choices_.erase({network, chain});
    } else {
        choices_.insert_or_assign({network, chain}, std::move(server));
    }
}

Address Servers::address(Network network, Chain chain) const {
    // Must come before the lookup: no preset serves regtest, so the fallback's assertion below
    // would fail.
    if (network == Network::Regtest) {
        return {"127.0.0.1", static_cast<std::uint16_t>(chain == Chain::Liquid ? 19002 : 50000),
                false};
    }
    const Server chosen = get(network, chain);
    if (const auto* custom = std::get_if<Address>(&chosen)) return *custom;
    if (auto address = preset_address(network, chain, std::get<Preset>(chosen))) return *address;
    // Explorer for Bitcoin on Testnet, for example, has no server and ends here with the default's
    // port 12012. The stored choice stays as it was.
    auto fallback = preset_address(network, chain, Preset::Default);
    VM_ASSERT(fallback.has_value(), "the default serves every network but regtest");
    return *fallback;
}

StoredServers Servers::stored() const {
    StoredServers entries;
    entries.reserve(choices_.size());
    for (const auto& [key, server] : choices_) entries.push_back({key.first, key.second, server});
    return entries;
}

Servers Servers::from_stored(const StoredServers& stored) {
    Servers servers;
    // Order matters: Explorer and then Default for one pair leaves no entry, the reverse leaves
    // Explorer.
    for (const auto& entry : stored) servers.set(entry.network, entry.chain, entry.server);
    return servers;
}

base::Bytes Servers::encode() const {
    return codec::compact::encode(stored());
}

std::expected<Servers, codec::compact::Error> Servers::decode(base::ByteSpan bytes) {
    auto stored = codec::compact::decode<StoredServers>(bytes);
    if (!stored) return std::unexpected(std::move(stored.error()));
    return from_stored(*stored);
}

}  // namespace velmarin_wallet::electrum_server
