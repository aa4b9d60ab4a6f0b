// Which Electrum server each network and chain is followed through: the user's choice among the
// built-in presets or a server of their own, and the compact form the settings keep it in.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/compact/codec.h"
#include "velmarin_wallet/src/network.h"
#include "zorv_purse/src/electrum_url.h"

namespace velmarin_wallet::electrum_server {

using network::Network;

enum class Chain { Liquid, Bitcoin };

constexpr auto compact_enum(const Chain*) {
    return codec::compact::enumeration<Chain>(2);
}

enum class Preset {
    Default,          // the maker's own servers: every network but regtest, both chains
    Explorer,         // a Liquid block explorer's: Liquid mainnet and testnet, Bitcoin mainnet
    TestnetExplorer,  // a public server of the Bitcoin test network (Signet) only
};

constexpr auto compact_enum(const Preset*) {
    return codec::compact::enumeration<Preset>(3);
}

// The name the settings show for a preset: the product's own, the explorer's (a deployment
// value), and for the test-network server the host name of its operator.
std::string_view preset_label(Preset preset);

// One Electrum server.
struct Address {
    std::string host;  // a name or an IP address, without scheme or brackets
    std::uint16_t port = 0;
    bool tls = false;

    // "host:port", an IPv6 host (one holding ":") in square brackets: "[::1]:50001".
    std::string host_port() const;
    // "ssl://" with TLS or "tcp://" without, then host_port().
    std::string to_string() const;
    // The URL the Bitcoin account manager takes: to_string().
    std::string bitcoin_url() const { return to_string(); }
    // The Liquid purse's endpoint: TLS with the server's name checked, or plain TCP.
    zorv_purse::clients::electrum_url::ElectrumUrl liquid_url() const;
    // Whether the host is an IPv4 or IPv6 address (no certificate names one, so the settings
    // refuse TLS to a Liquid server given that way).
    bool host_is_ip() const;

    friend bool operator==(const Address&, const Address&) = default;
};

constexpr auto compact_record(const Address*) {
    return codec::compact::record(&Address::host, &Address::port, &Address::tls);
}

// The choice for one network and chain, in this order: Preset, or Custom (an Address).
using Server = std::variant<Preset, Address>;

// The built-in server of `preset` for the network and chain; nothing where the preset serves
// none (and for regtest, which no preset serves).
std::optional<Address> preset_address(Network network, Chain chain, Preset preset);

// One choice as the settings store it.
struct StoredEntry {
    Network network;
    Chain chain;
    Server server;
    friend bool operator==(const StoredEntry&, const StoredEntry&) = default;
};

constexpr auto compact_record(const StoredEntry*) {
    return codec::compact::record(&StoredEntry::network, &StoredEntry::chain, &StoredEntry::server);
}

using StoredServers = std::vector<StoredEntry>;

// The user's choices. A pair not in the map is Preset::Default, which the map never holds.
class Servers {
public:
    using Key = std::pair<Network, Chain>;

    // The stored choice, Preset::Default when there is none.
    Server get(Network network, Chain chain) const;
    // Stores `server` for the pair, replacing what was there; Preset::Default removes the pair.
    void set(Network network, Chain chain, Server server);
    // Where to connect: regtest's fixed local servers whatever the choice, a custom address, or
    // the chosen preset's server, falling back to the default when the preset does not serve
    // the pair.
    Address address(Network network, Chain chain) const;

    const std::map<Key, Server>& choices() const { return choices_; }

    // One entry per choice, in the map's order (network, then chain).
    StoredServers stored() const;
    // Each entry set in turn: a later entry for a pair replaces an earlier one.
    static Servers from_stored(const StoredServers& stored);

    // The stored layout: the entries as a compact record sequence.
    base::Bytes encode() const;
    // Reads the stored layout. Any malformed value (an index out of range, a varint that does
    // not end or is too large, a flag byte other than 0 or 1, a host that is not UTF-8, bytes
    // that end early) is refused as a whole.
    static std::expected<Servers, codec::compact::Error> decode(base::ByteSpan bytes);

    friend bool operator==(const Servers&, const Servers&) = default;

private:
    std::map<Key, Server> choices_;
};

}  // namespace velmarin_wallet::electrum_server
