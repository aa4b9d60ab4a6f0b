/*
 * Checks how a server address is turned into a transport, a host and a port, and back into text.
 * One table holds addresses that must parse: each is compared with the expected endpoint and then
 * written back. The other holds addresses that must be refused with an InvalidEndpoint error,
 * whose complete message is compared.
 */
#include "platform/electrum/src/endpoint.h"

#include <gtest/gtest.h>

namespace electrum {
namespace {

TEST(Endpoint, ReadsTheAddressForms) {
    struct Case {
        std::string_view url;
        Endpoint expected;
        std::string_view text;  // written back
    };
    const Case cases[] = {
        {"tcp://electrum.example:50001",
         {Transport::Tcp, "electrum.example", 50001},
         "tcp://electrum.example:50001"},
        {"ssl://electrum.example:50002",
         {Transport::Tls, "electrum.example", 50002},
         "ssl://electrum.example:50002"},
        {"SSL://Electrum.Example:443",
         {Transport::Tls, "Electrum.Example", 443},
         "ssl://Electrum.Example:443"},
        {"tcp://127.0.0.1:19002", {Transport::Tcp, "127.0.0.1", 19002}, "tcp://127.0.0.1:19002"},
        {"ssl://[::1]:50001", {Transport::Tls, "::1", 50001}, "ssl://[::1]:50001"},
        {"tcp://[2001:db8::7]:1", {Transport::Tcp, "2001:db8::7", 1}, "tcp://[2001:db8::7]:1"},
        {"tcp://abc.onion:65535", {Transport::Tcp, "abc.onion", 65535}, "tcp://abc.onion:65535"},
    };
    for (const Case& c : cases) {
        auto endpoint = parse_endpoint(c.url);
        ASSERT_TRUE(endpoint) << c.url << ": " << endpoint.error().what();
        EXPECT_EQ(*endpoint, c.expected) << c.url;
        EXPECT_EQ(endpoint->to_string(), c.text);
    }
}

TEST(Endpoint, RefusesWhatIsNoServerAddress) {
    struct Case {
        std::string_view url;
        std::string_view why;
    };
    // The reason names what the parser misses first: "user@host:50001" and "ho st:50001" do have a
    // port, yet the answer is "no port". The literal with \xbc is split in two because the "c"
    // that follows would otherwise be read as another hex digit of the escape.
    const Case cases[] = {
        {"electrum.example:50001", "no scheme"},
        {"http://electrum.example:80", "the scheme must be tcp or ssl"},
        {"tcp://electrum.example", "no port"},
        {"tcp://electrum.example:", "no port"},
        {"tcp://:50001", "no host"},
        {"tcp://electrum.example:50001/path", "unexpected text after the port"},
        {"tcp://electrum.example:5x", "unexpected text after the port"},
        {"tcp://electrum.example:0", "the port is out of range"},
        {"tcp://electrum.example:65536", "the port is out of range"},
        {"tcp://electrum.example:99999999999999999999", "the port is out of range"},
        {"tcp://[::1:50001", "unclosed IPv6 address"},
        {"tcp://[]:50001", "invalid IPv6 address"},
        {"tcp://[host]:50001", "invalid IPv6 address"},
        {"tcp://user@host:50001", "no port"},
        {"tcp://ho st:50001", "no port"},
        {"tcp://b\xc3\xbc"
         "cher.example:50001",
         "international domain names are not supported"},
        {"ssl://\xc3\xa9t\xc3\xa9.example:50002", "international domain names are not supported"},
    };
    for (const Case& c : cases) {
        auto endpoint = parse_endpoint(c.url);
        ASSERT_FALSE(endpoint) << c.url;
        EXPECT_EQ(endpoint.error().kind, Error::Kind::InvalidEndpoint);
        EXPECT_EQ(endpoint.error().what(), "invalid Electrum server address \"" +
                                               std::string(c.url) + "\": " + std::string(c.why));
    }
}

}  // namespace
}  // namespace electrum
