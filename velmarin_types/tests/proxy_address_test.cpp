/*
 * Tests proxy parsing mostly through a fake resolver, which makes the results independent of the
 * network and records which names were looked up. A table compares each input with either the
 * normalized proxy text or the error text. Further tests check when the resolver is called, what
 * an error holds, the path through the system resolver and the address literal parser alone.
 */
#include "velmarin_types/src/proxy_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmarin_types::proxy_address {
namespace {

// A bad literal marks the test as failed but returns the default address, so the caller continues
// without reading an empty optional.
IpAddress ip(std::string_view text) {
    auto parsed = IpAddress::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(IpAddress{});
}

// Knows a few names and records every lookup, so a test can tell whether the resolver was asked.
struct FakeResolver {
    std::vector<std::string> asked;

    // The returned function captures this, so the FakeResolver must outlive it. Lookups from all
    // functions made by one object gather in the same list.
    Resolver resolver() {
        return [this](std::string_view host) -> std::expected<std::vector<IpAddress>, std::string> {
            asked.emplace_back(host);
            if (host == "proxy.test") return std::vector{ip("192.0.2.7"), ip("2001:db8::7")};
            if (host == "v6only.test") return std::vector{ip("2001:db8::1")};
            if (host == "empty.test") return std::vector<IpAddress>{};
            return std::unexpected(std::string("Name or service not known"));
        };
    }
};

// The display text of the parsed value, or the error text.
std::string outcome(std::string_view text, FakeResolver& fake) {
    // Success and failure both become text, so one table can hold both kinds of row.
    auto parsed = ProxyAddress::parse(text, fake.resolver());
    return parsed ? parsed->to_string() : parsed.error().what();
}

TEST(ProxyAddress, ParsesEachFormAndRejectsWithTheFirstFailure) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // Some rows depend on how the text is split. "::1:9050" breaks at its last colon into "::1"
    // and 9050. "[proxy.test]:9050" is no literal, so the name reaches the resolver with its
    // brackets, and the fake, which knows only "proxy.test", refuses it. "no-such.test:abc"
    // reports the port because the port is checked before the lookup.
    const Case cases[] = {
        {"127.0.0.1:9050", "socks5://127.0.0.1:9050"},
        {"socks5://127.0.0.1:9050", "socks5://127.0.0.1:9050"},
        {"socks://127.0.0.1:9050", "socks5://127.0.0.1:9050"},
        {"://127.0.0.1:9050", "socks5://127.0.0.1:9050"},
        {"127.0.0.1:+9050", "socks5://127.0.0.1:9050"},
        {"127.0.0.1:0", "socks5://127.0.0.1:0"},
        {"127.0.0.1:65535", "socks5://127.0.0.1:65535"},
        {"127.0.0.1:009050", "socks5://127.0.0.1:9050"},
        {"[::1]:9050", "socks5://[::1]:9050"},
        {"socks5://[2001:DB8:0:0:0:0:0:1]:1080", "socks5://[2001:db8::1]:1080"},
        {"::1:9050", "socks5://[::1]:9050"},
        {"proxy.test:1080", "socks5://192.0.2.7:1080"},
        {"socks5://v6only.test:1080", "socks5://[2001:db8::1]:1080"},

        // The scheme is compared exactly.
        {"SOCKS5://127.0.0.1:9050", "unsupported proxy scheme `SOCKS5`"},
        {"http://127.0.0.1:8080", "unsupported proxy scheme `http`"},
        {"socks4://127.0.0.1:9050", "unsupported proxy scheme `socks4`"},
        // The scheme is checked before the credentials, and those before the syntax.
        {"http://user:pw@127.0.0.1:8080", "unsupported proxy scheme `http`"},
        {"user:pw@127.0.0.1:9050", "username/password in URI are not supported"},
        {"socks5://user@127.0.0.1:9050", "username/password in URI are not supported"},
        {"@", "username/password in URI are not supported"},
        {"127.0.0.1", "invalid proxy address syntax"},
        {":9050", "invalid proxy address syntax"},
        {"", "invalid proxy address syntax"},
        {"socks5://", "invalid proxy address syntax"},
        {"127.0.0.1:", "invalid port number"},
        {"127.0.0.1:+", "invalid port number"},
        {"127.0.0.1:-", "invalid port number"},
        {"127.0.0.1:-1", "invalid port number"},
        {"127.0.0.1:65536", "invalid port number"},
        {"127.0.0.1:99999999999999999999", "invalid port number"},
        {"127.0.0.1:90a", "invalid port number"},
        {"127.0.0.1:++9050", "invalid port number"},
        {"no-such.test:abc", "invalid port number"},
        {"no-such.test:9050", "failed to resolve host: Name or service not known"},
        {"empty.test:9050", "failed to resolve host: no addresses returned"},
        // Brackets only mark an address literal with its port; otherwise the host is a name.
        {"[proxy.test]:9050", "failed to resolve host: Name or service not known"},
    };
    for (const auto& c : cases) {
        // A new fake for each row keeps the recorded lookups of one row out of the next.
        FakeResolver fake;
        EXPECT_EQ(outcome(c.text, fake), c.expected) << c.text;
    }
}

TEST(ProxyAddress, AsksTheResolverOnlyForNames) {
    FakeResolver fake;
    const std::string_view literals[] = {"127.0.0.1:9050", "[::1]:9050",  "::1:9050",
                                         "10.1.2.3:+80",   "127.0.0.1:x", "SOCKS5://proxy.test:1"};
    for (auto text : literals) (void)ProxyAddress::parse(text, fake.resolver());
    EXPECT_TRUE(fake.asked.empty());

    auto parsed = ProxyAddress::parse("socks://proxy.test:+1080", fake.resolver());
    ASSERT_TRUE(parsed.has_value());
    // One lookup, with the scheme and the port already cut off.
    EXPECT_EQ(fake.asked, std::vector<std::string>{"proxy.test"});
    EXPECT_EQ(parsed->ip, ip("192.0.2.7"));
    EXPECT_EQ(parsed->port, 1080);
}

TEST(ProxyAddress, ReportsTheErrorCaseAndWhatItHolds) {
    FakeResolver fake;
    auto scheme = ProxyAddress::parse("http://h:1", fake.resolver());
    ASSERT_FALSE(scheme.has_value());
    // Compares the whole error, so both the kind and its detail must match.
    EXPECT_EQ(scheme.error(), (Error{Error::Kind::UnsupportedScheme, "http"}));
    auto resolve = ProxyAddress::parse("no-such.test:1", fake.resolver());
    ASSERT_FALSE(resolve.has_value());
    EXPECT_EQ(resolve.error(), (Error{Error::Kind::Resolve, "Name or service not known"}));
}

TEST(ProxyAddress, ResolvesLocalhostThroughTheSystem) {
    auto parsed = ProxyAddress::parse("localhost:9050");
    ASSERT_TRUE(parsed.has_value()) << parsed.error().what();
    // A second lookup supplies the expected address, because whether localhost gives IPv4 or IPv6
    // first depends on the machine. The test relies on both lookups giving the same first address.
    auto first = system_resolve("localhost");
    ASSERT_TRUE(first.has_value() && !first->empty());
    EXPECT_EQ(parsed->ip, first->front());
    EXPECT_EQ(parsed->port, 9050);
    EXPECT_TRUE(parsed->to_string() == "socks5://127.0.0.1:9050" ||
                parsed->to_string() == "socks5://[::1]:9050")
        << parsed->to_string();
}

// The explicit length 20 counts 9 characters of "localhost", the NUL, 5 of ".evil" and 5 of
// ":9050"; without it the view would end at the NUL.
TEST(ProxyAddress, SystemResolverRefusesANameWithAnEmbeddedNul) {
    // The name must not be looked up cut short at the NUL.
    auto parsed = ProxyAddress::parse(std::string_view("localhost\0.evil:9050", 20));
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().kind, Error::Kind::Resolve);
    // Only the prefix is compared, since the rest is the platform's own error text.
    EXPECT_TRUE(parsed.error().what().starts_with("failed to resolve host: "));
}

TEST(IpAddress, ReadsOnlyAddressLiterals) {
    EXPECT_EQ(ip("192.0.2.1").family, IpAddress::Family::V4);
    EXPECT_EQ(ip("::ffff:192.0.2.1").to_string(), "::ffff:192.0.2.1");
    // Brackets belong to the proxy syntax and not to the address, so "[::1]" is refused here. A
    // zone suffix, a missing or too large part and a trailing space are refused too.
    for (std::string_view text :
         {"", "localhost", "[::1]", "1.2.3", "256.1.1.1", "::1%eth0", "1.2.3.4 "}) {
        EXPECT_FALSE(IpAddress::parse(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace velmarin_types::proxy_address
