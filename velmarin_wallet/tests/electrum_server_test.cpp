/*
 * Checks how a user's choice of server, kept per network and chain, turns into the address to
 * connect to, and how the choices are stored. A choice is either a preset or a custom address;
 * setting one puts it in a map, and looking up an address reads that map and falls back to the
 * default server where a preset has none of its own. Regtest stands apart, with fixed local
 * addresses whatever was chosen. The stored form is tested byte by byte, then with malformed and
 * cut input, and last with random choices sent through both ways of saving and loading.
 */
#include "velmarin_wallet/src/electrum_server.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/base/src/hex.h"

namespace velmarin_wallet::electrum_server {
namespace {

constexpr Network kNetworks[] = {Network::Mainnet, Network::Testnet, Network::Regtest};
constexpr Chain kChains[] = {Chain::Liquid, Chain::Bitcoin};
constexpr Preset kPresets[] = {Preset::Default, Preset::Explorer, Preset::TestnetExplorer};

Address custom(std::string host, std::uint16_t port, bool tls) {
    return Address{std::move(host), port, tls};
}

// Dereferences the parse result unchecked, so the argument must be well-formed hex.
base::Bytes h(std::string_view hex) {
    return *base::from_hex(hex);
}

TEST(ElectrumServer, EmptyChoicesConnectToTheDefaultServers) {
    const Servers none;
    const Address liquid = none.address(Network::Mainnet, Chain::Liquid);
    EXPECT_EQ(liquid.port, 12001);
    EXPECT_TRUE(liquid.tls);
    const Address signet = none.address(Network::Testnet, Chain::Bitcoin);
    EXPECT_EQ(signet.port, 12012);
    EXPECT_TRUE(signet.tls);
    // The maker's one host serves all four.
    EXPECT_EQ(liquid.host, signet.host);
    EXPECT_EQ(none.address(Network::Testnet, Chain::Liquid).port, 12002);
    EXPECT_EQ(none.address(Network::Mainnet, Chain::Bitcoin).port, 12011);
    // A pair with no entry reads as the default preset, so callers can't tell "never chosen" from
    // "default".
    EXPECT_EQ(none.get(Network::Mainnet, Chain::Liquid), Server{Preset::Default});
}

// Where a preset serves the pair, its own server; elsewhere the default, while the choice stays.
TEST(ElectrumServer, EveryChoiceResolvesToAServer) {
    struct Want {
        Network network;
        Chain chain;
        Preset preset;
        std::uint16_t port;
    };
    // The non-default presets that have a server of their own. A combination not listed here, such
    // as Testnet Bitcoin with Explorer, must fall back to the default address.
    const Want served[] = {
        {Network::Mainnet, Chain::Liquid, Preset::Explorer, 50002},
        {Network::Testnet, Chain::Liquid, Preset::Explorer, 50002},
        {Network::Mainnet, Chain::Bitcoin, Preset::Explorer, 50002},
        {Network::Testnet, Chain::Bitcoin, Preset::TestnetExplorer, 60602},
    };
    for (const Network network : kNetworks) {
        for (const Chain chain : kChains) {
            const auto fallback = preset_address(network, chain, Preset::Default);
            // Regtest has no preset address, not even for Default, so fallback may be dereferenced
            // only past the Regtest branch below.
            EXPECT_EQ(fallback.has_value(), network != Network::Regtest);
            for (const Preset preset : kPresets) {
                SCOPED_TRACE(testing::Message()
                             << static_cast<int>(network) << "/" << static_cast<int>(chain) << "/"
                             << static_cast<int>(preset));
                Servers servers;
                servers.set(network, chain, preset);
                // The choice is kept as made even when the preset has no server for this pair;
                // only the address lookup falls back.
                EXPECT_EQ(servers.get(network, chain), Server{preset});
                const Address address = servers.address(network, chain);
                const auto own = preset_address(network, chain, preset);
                if (network == Network::Regtest) {
                    EXPECT_EQ(own, std::nullopt);
                    continue;
                }
                EXPECT_TRUE(address.tls);
                // Stays null when the combination isn't in the served table, which selects the
                // fallback branch below.
                const Want* want = nullptr;
                for (const auto& w : served) {
                    if (w.network == network && w.chain == chain && w.preset == preset) want = &w;
                }
                if (preset == Preset::Default) {
                    EXPECT_EQ(address, *fallback);
                } else if (want) {
                    ASSERT_TRUE(own.has_value());
                    EXPECT_EQ(address, *own);
                    EXPECT_EQ(address.port, want->port);
                    // Comparing hosts as well as ports shows that the preset really leads to
                    // another server, not to another port of the default one.
                    EXPECT_NE(address.host, fallback->host);
                } else {
                    EXPECT_EQ(own, std::nullopt);
                    EXPECT_EQ(address, *fallback);
                }
            }
        }
    }
}

TEST(ElectrumServer, RegtestIgnoresTheChoice) {
    Servers servers;
    servers.set(Network::Regtest, Chain::Liquid, custom("h", 1, true));
    servers.set(Network::Regtest, Chain::Bitcoin, Preset::Explorer);
    // Both kinds of choice, custom and preset, are passed over for a fixed loopback address
    // without TLS, while get() below still returns what was set.
    EXPECT_EQ(servers.address(Network::Regtest, Chain::Liquid), custom("127.0.0.1", 19002, false));
    EXPECT_EQ(servers.address(Network::Regtest, Chain::Bitcoin), custom("127.0.0.1", 50000, false));
    EXPECT_EQ(servers.get(Network::Regtest, Chain::Liquid), Server{custom("h", 1, true)});
}

TEST(ElectrumServer, AddressTexts) {
    struct Case {
        Address address;
        std::string text;
        std::string liquid_url;
        bool tls;
        bool host_is_ip;
    };
    // An IPv6 host is bracketed so that its own colons can't be confused with the one before the
    // port: "::1" and 50001 give [::1]:50001. Names and IPv4 hosts stay bare. The scheme follows
    // the tls flag, and the ports 0 and 65535 are printed like others.
    const Case cases[] = {
        {custom("::1", 50001, true), "ssl://[::1]:50001", "ssl://[::1]:50001", true, true},
        {custom("h", 50001, false), "tcp://h:50001", "tcp://h:50001", false, false},
        {custom("10.0.0.7", 1, true), "ssl://10.0.0.7:1", "ssl://10.0.0.7:1", true, true},
        {custom("fe80::1:2", 65535, false), "tcp://[fe80::1:2]:65535", "tcp://[fe80::1:2]:65535",
         false, true},
        {custom("electrum.example", 0, true), "ssl://electrum.example:0",
         "ssl://electrum.example:0", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.address.to_string(), c.text);
        EXPECT_EQ(c.address.bitcoin_url(), c.text);
        const auto url = c.address.liquid_url();
        EXPECT_EQ(url.to_string(), c.liquid_url);
        EXPECT_EQ(url.is_tls(), c.tls);
        // A tcp URL doesn't hold this alternative, so the block is skipped for it. For TLS, domain
        // validation must be on even when the host is an IP address.
        if (const auto* tls = std::get_if<zorv_purse::clients::electrum_url::Tls>(&url.value())) {
            EXPECT_TRUE(tls->validate_domain);
            EXPECT_EQ(tls->host_port, c.address.host_port());
        }
        EXPECT_EQ(c.address.host_is_ip(), c.host_is_ip);
    }
}

TEST(ElectrumServer, SettingTheDefaultRemovesTheChoice) {
    Servers servers;
    servers.set(Network::Mainnet, Chain::Liquid, custom("h", 1, false));
    servers.set(Network::Testnet, Chain::Bitcoin, Preset::TestnetExplorer);
    servers.set(Network::Mainnet, Chain::Liquid, custom("h", 2, false));  // replaces
    // Three calls leave two entries, because the third has the same network and chain as the first
    // and overwrites it.
    EXPECT_EQ(servers.choices().size(), 2u);
    EXPECT_EQ(servers.address(Network::Mainnet, Chain::Liquid), custom("h", 2, false));
    // Choosing the default erases the entry instead of storing it, which keeps an untouched pair
    // and a reset one equal in memory and in the stored bytes.
    servers.set(Network::Mainnet, Chain::Liquid, Preset::Default);
    EXPECT_EQ(servers.choices().size(), 1u);
    EXPECT_EQ(servers.get(Network::Mainnet, Chain::Liquid), Server{Preset::Default});
    // Only the remaining choice is stored: count 1, testnet, Bitcoin, Preset, TestnetExplorer.
    EXPECT_EQ(servers.encode(), h("0101010002"));
}

TEST(ElectrumServer, StoredFormIsTheCompactRecordOfTheChoices) {
    Servers one;
    one.set(Network::Mainnet, Chain::Liquid, custom("h", 1, false));
    // count, network, chain, variant, host length, "h", port, tls
    EXPECT_EQ(one.encode(), h("0100000101680100"));
    EXPECT_EQ(Servers::decode(h("0100000101680100")), one);
    // No choices still take one byte, the zero count.
    EXPECT_EQ(Servers().encode(), h("00"));

    // In the map's order whatever the order of setting.
    Servers two;
    two.set(Network::Testnet, Chain::Liquid, Preset::Explorer);
    two.set(Network::Mainnet, Chain::Bitcoin, custom("\u00e9", 300, true));
    // The host length counts UTF-8 bytes, not characters, so "é" is 02 c3 a9. The port is a varint
    // with the low seven bits first: 300 = 2 * 128 + 44, so the first byte is 44 + 128 = 0xac and
    // the second is 02. Mainnet Bitcoin comes before Testnet Liquid although it was set later. The
    // variant byte is 01 for a custom address and 00 for a preset, so the last entry ends in 00 01
    // for Explorer.
    EXPECT_EQ(two.encode(), h("02"
                              "0001"
                              "01"
                              "02c3a9"
                              "ac02"
                              "01"
                              "0100"
                              "0001"));
    EXPECT_EQ(two.stored(),
              (StoredServers{{Network::Mainnet, Chain::Bitcoin, custom("\u00e9", 300, true)},
                             {Network::Testnet, Chain::Liquid, Preset::Explorer}}));
}

TEST(ElectrumServer, LaterStoredEntriesWinAndAStoredDefaultIsDropped) {
    // Mainnet Liquid custom "a", then Mainnet Liquid Explorer, then Testnet Liquid Default.
    const auto servers =
        Servers::decode(h("03"
                          "000001"
                          "0161"
                          "0100"
                          "000000"
                          "01"
                          "010000"
                          "00"));
    ASSERT_TRUE(servers) << servers.error().what();
    // Three entries decode to one: the second has the first one's network and chain and replaces
    // it, and the third holds the default, which is not kept.
    EXPECT_EQ(servers->choices().size(), 1u);
    EXPECT_EQ(servers->get(Network::Mainnet, Chain::Liquid), Server{Preset::Explorer});
}

TEST(ElectrumServer, RefusesAMalformedValueWhole) {
    struct Case {
        std::string name;
        std::string hex;
    };
    // The port case encodes 80 80 04, which is 4 * 16384 = 65536, one more than 16 bits hold. In
    // "more entries than bytes" the count claims five entries with three bytes left. Empty input
    // is refused as well: having no choices is written as 00, not as nothing.
    const Case cases[] = {
        {"network 3",
         "01030000"
         "00"},
        {"chain 2",
         "01000200"
         "00"},
        {"variant 2", "01000002"},
        {"preset 3",
         "01000000"
         "03"},
        {"tls byte 2", "0100000101680102"},
        {"a varint that never ends", "01000001016880808080"},
        {"a count that never ends", "ff"},
        {"a port beyond 16 bits", "01000001016880800400"},
        {"a host that is not UTF-8",
         "01000001"
         "01ff"
         "0100"},
        {"an overlong host length",
         "01000001"
         "8080808080808080808002"
         "680100"},
        {"more entries than bytes", "05000000"},
        {"nothing at all", ""},
    };
    for (const auto& c : cases) {
        // One bad entry fails the whole decode, so a caller never gets a partly filled set of
        // choices.
        EXPECT_FALSE(Servers::decode(h(c.hex))) << c.name;
    }
    // Cut at every byte.
    const base::Bytes whole =
        h("02"
          "0001"
          "01"
          "02c3a9"
          "ac02"
          "01"
          "0100"
          "0001");
    // The uncut bytes must decode first; otherwise the refusals in the loop would say nothing
    // about the cut.
    ASSERT_TRUE(Servers::decode(whole));
    // Runs over each proper prefix, from empty to one byte short. A cut right between the two
    // entries is refused too, since the leading count still promises two.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        EXPECT_FALSE(Servers::decode(base::ByteSpan(whole.data(), size))) << size;
    }
}

TEST(ElectrumServer, RandomChoicesSurviveTheRoundTrip) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(20240611);
    const std::string hosts[] = {"h", "::1", "electrum.example", "10.1.2.3", "\u00fcber.example",
                                 ""};
    for (int round = 0; round < 300; ++round) {
        Servers servers;
        // Up to seven changes fall on only six network and chain pairs, so replacing and erasing
        // an entry happen along with adding one.
        const int changes = static_cast<int>(rng() % 8);
        for (int k = 0; k < changes; ++k) {
            const Network network = kNetworks[rng() % 3];
            const Chain chain = kChains[rng() % 2];
            if (rng() % 2 == 0) {
                servers.set(network, chain, kPresets[rng() % 3]);
            } else {
                servers.set(network, chain,
                            custom(hosts[rng() % std::size(hosts)],
                                   static_cast<std::uint16_t>(rng()), rng() % 2 == 0));
            }
        }
        // set() must never leave a default in the map; it would also break the equality below,
        // since decoding drops defaults.
        for (const auto& [key, server] : servers.choices()) {
            EXPECT_NE(server, Server{Preset::Default});
        }
        const auto back = Servers::decode(servers.encode());
        ASSERT_TRUE(back) << back.error().what();
        EXPECT_EQ(*back, servers);
        // The list of entries is the second way to save and load, and must give the same choices
        // as the bytes.
        EXPECT_EQ(Servers::from_stored(servers.stored()), servers);
    }
}

}  // namespace
}  // namespace velmarin_wallet::electrum_server
