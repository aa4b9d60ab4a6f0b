// TLS and SOCKS5: the server's certificate is checked, and a proxy is given the server's name.
#include <gtest/gtest.h>

#include "platform/electrum/src/client.h"
#include "platform/net/src/tls.h"
#include "testing/fakes/fake_electrum/src/bitcoin_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "testing/fakes/fake_socks5/src/proxy.h"
#include "testing/support/test_ca/src/test_ca.h"

namespace electrum {
namespace {

using fake_electrum::BitcoinBuilder;
using fake_electrum::Server;

// Holds a chain with one mined payment, which the tests' servers are built on. Each test declares
// it first, so it is destroyed after those servers.
struct Fixture {
    Fixture() {
        bitcoin::Script script;
        // A version 0 witness program with a 20-byte hash. Nothing here spends the output, so no
        // key has to match it.
        script.push_opcode(0x00).push_data(base::Bytes(20, 1));
        txid = builder.pay({{script, 1000}});
        builder.mine();
    }
    // The client fetches the one transaction over whatever it connected through.
    void expect_served(Client& client) const {
        // A failed ASSERT leaves only this helper, not the calling test, so a caller's loop goes
        // on to its next server.
        auto raw = client.transactions(std::span(&txid, 1));
        ASSERT_TRUE(raw) << raw.error().what();
        EXPECT_EQ(*raw, std::vector<base::Bytes>{*builder.chain().transaction(txid)});
    }
    BitcoinBuilder builder;
    bitcoin::Txid txid;
};

TEST(Transport, SpeaksTlsWithAServerThatTheTrustedAuthoritySigned) {
    Fixture fixture;
    test_ca::Authority authority;
    // Has to be in place before the connections below, since it makes certificates from this
    // test's own authority acceptable.
    net::tls::ScopedTestAnchors anchors(authority.certificate_pem());
    Server by_name(fixture.builder.chain(), {.certificate = authority.issue({"localhost"})});
    Server by_address(fixture.builder.chain(), {.certificate = authority.issue({}, {"127.0.0.1"})});

    for (const std::string& url : {by_name.url("localhost"), by_address.url("127.0.0.1")}) {
        // Shows that the server really offers TLS; over a plain connection the rest would pass
        // without checking a certificate.
        ASSERT_TRUE(url.starts_with("ssl://")) << url;
        auto client = Client::connect(url);
        ASSERT_TRUE(client) << url << ": " << client.error().what();
        fixture.expect_served(*client);
    }
}

TEST(Transport, RefusesACertificateItCannotTrust) {
    Fixture fixture;
    test_ca::Authority authority;
    test_ca::Authority stranger("Stranger CA");
    // Each server has one thing wrong: this one has the right name from an authority that is not
    // an anchor, the next has a trusted authority but another name. Both are reached as
    // "localhost".
    Server server(fixture.builder.chain(), {.certificate = stranger.issue({"localhost"})});
    Server misnamed(fixture.builder.chain(), {.certificate = authority.issue({"other.example"})});
    net::tls::ScopedTestAnchors anchors(authority.certificate_pem());

    for (const std::string& url : {server.url("localhost"), misnamed.url("localhost")}) {
        auto client = Client::connect(url);
        ASSERT_FALSE(client) << url;
        EXPECT_EQ(client.error().kind, Error::Kind::Tls) << client.error().what();
        EXPECT_NE(client.error().what().find("localhost:"), std::string::npos)
            << client.error().what();
    }
    // Nothing was asked of a server that was not trusted.
    for (const Server* s : {&server, &misnamed}) EXPECT_TRUE(s->received().empty());
}

TEST(Transport, GoesThroughTheProxyByName) {
    Fixture fixture;
    test_ca::Authority authority;
    net::tls::ScopedTestAnchors anchors(authority.certificate_pem());
    Server plain(fixture.builder.chain());
    Server tls(fixture.builder.chain(), {.certificate = authority.issue({"electrum.example"})});
    // The proxy maps the public name and port to the local servers' ports. Names under .example
    // are reserved and lead to no real host, so a client that looked the name up itself would not
    // get there.
    fake_socks5::Proxy proxy({.routes = {{{"electrum.example", 50001}, plain.port()},
                                         {{"electrum.example", 50002}, tls.port()}}});
    const Options options{.proxy = net::socks5::Proxy{"127.0.0.1", proxy.port()}};

    for (const char* url : {"tcp://electrum.example:50001", "ssl://electrum.example:50002"}) {
        auto client = Client::connect(url, options);
        ASSERT_TRUE(client) << url << ": " << client.error().what();
        fixture.expect_served(*client);
    }
    // A new connection after a failure goes through the proxy again.
    auto client = Client::connect("ssl://electrum.example:50002", options);
    ASSERT_TRUE(client) << client.error().what();
    // The client is already connected here, so the next request has to open a new connection by
    // itself.
    tls.drop_connections();
    fixture.expect_served(*client);

    // The three TLS entries are the one from the loop, the explicit connect after it and the
    // reconnection after the drop. The Domain type proves that the name was passed on unresolved.
    const fake_socks5::Request by_name{fake_socks5::AddressType::Domain, "electrum.example", 50002};
    EXPECT_EQ(proxy.requests(), (std::vector<fake_socks5::Request>{
                                    {fake_socks5::AddressType::Domain, "electrum.example", 50001},
                                    by_name,
                                    by_name,
                                    by_name}));
}

TEST(Transport, ReportsAProxyThatWillNotConnect) {
    Fixture fixture;
    Server server(fixture.builder.chain());
    fake_socks5::Proxy refusing({.refuse_with = 5});
    fake_socks5::Proxy asking({.require_authentication = true});
    std::uint16_t closed_port;
    {
        // Lives only in this block, while its port number is kept, which gives a port where no
        // proxy is listening any more.
        fake_socks5::Proxy gone;
        closed_port = gone.port();
    }
    // A refusal, a demand for authentication and an unreachable proxy must all be reported as
    // proxy errors, not as failures of the server.
    for (std::uint16_t port : {refusing.port(), asking.port(), closed_port}) {
        auto client =
            Client::connect(server.url(), {.proxy = net::socks5::Proxy{"127.0.0.1", port}});
        ASSERT_FALSE(client) << port;
        EXPECT_EQ(client.error().kind, Error::Kind::Proxy) << client.error().what();
    }
    // The server's own address could be reached directly, so zero connections shows that the
    // client did not fall back to going around the proxy.
    EXPECT_EQ(server.connections(), 0u);
}

}  // namespace
}  // namespace electrum
