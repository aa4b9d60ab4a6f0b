/*
 * Checks how ElectrumUrl reads, writes and creates endpoints. from_str takes a text with a scheme
 * and always asks for domain validation under TLS, while create takes a bare host and port with
 * explicit flags. The round trips through to_string show what the text keeps and what it loses.
 */
#include "zorv_purse/src/electrum_url.h"

#include <gtest/gtest.h>

namespace zorv_purse::clients::electrum_url {
namespace {

namespace url = error::url;

// The outer variant separates success from refusal, and the inner one separates TLS from plain
// TCP.
struct ReadCase {
    std::string_view text;
    // The endpoint read, or the text of the refusal.
    std::variant<std::variant<Tls, Plaintext>, std::string> expected;
};

TEST(ElectrumUrl, ReadsEndpointTexts) {
    const ReadCase cases[] = {
        {"ssl://electrum.example:50002", Tls{"electrum.example:50002", true}},
        {"tcp://electrum.example:50001", Plaintext{"electrum.example:50001"}},
        // The scheme in any case; the rest is what follows the sixth character, as typed.
        {"SSL://Electrum.Example:50002", Tls{"Electrum.Example:50002", true}},
        {"Tcp://electrum.example:50001", Plaintext{"electrum.example:50001"}},
        {"tcp://electrum.example:50001/path?q", Plaintext{"electrum.example:50001/path?q"}},
        // No certificate names an address, so TLS needs a name; plain TCP does not.
        {"ssl://127.0.0.1:50002", "Cannot specify `ssl` scheme without a domain"},
        {"tcp://127.0.0.1:50001", Plaintext{"127.0.0.1:50001"}},
        {"ssl://[::1]:50002", "Domain is missing"},
        {"tcp://[::1]:50001", "Domain is missing"},
        // The port is checked before the host.
        {"ssl://[::1]", "Port is missing"},
        {"ssl://electrum.example", "Port is missing"},
        {"tcp://electrum.example:", "Port is missing"},
        {"https://electrum.example:50002",
         "Invalid schema `https` supported ones are `ssl` or `tcp`"},
        {"HTTP://electrum.example:80", "Invalid schema `http` supported ones are `ssl` or `tcp`"},
        {"electrum.example:50002",
         "Invalid schema `electrum.example` supported ones are `ssl` or `tcp`"},
        {"electrum.example", "relative URL without a base"},
        {"", "relative URL without a base"},
        {"tcp://electrum.example:65536", "invalid port number"},
        {"ssl://[::1:50002", "invalid IPv6 address"},
        // The parser reads past blanks and line breaks that the six characters cut would keep
        // as part of the host: "t\rcp://" parses as "tcp://", and " tcp://a:1" would keep "/a:1".
        {"t\r\r\r\r\r\rcp://ho.t:05", "the text must start with \"tcp://\""},
        {" tcp://electrum.example:50001", "the text must start with \"tcp://\""},
        {"\tssl://electrum.example:50002", "the text must start with \"ssl://\""},
        {"tc\np://electrum.example:50001", "the text must start with \"tcp://\""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = ElectrumUrl::from_str(c.text);
        if (const auto* refusal = std::get_if<std::string>(&c.expected)) {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().what(), *refusal);
        } else {
            ASSERT_TRUE(read.has_value()) << read.error().what();
            // Index 0 is the endpoint alternative; the branch above has already ruled out the
            // refusal text.
            EXPECT_EQ(read->value(), std::get<0>(c.expected));
        }
    }
}

// Compares the error values themselves, so callers can rely on the variant and not just on the
// wording.
TEST(ElectrumUrl, RefusalsCarryTheirVariant) {
    EXPECT_EQ(ElectrumUrl::from_str("ssl://[::1]").error(), UrlError{url::MissingPort{}});
    EXPECT_EQ(ElectrumUrl::from_str("ssl://[::1]:1").error(), UrlError{url::MissingDomain{}});
    EXPECT_EQ(ElectrumUrl::from_str("ssl://10.0.0.1:1").error(), UrlError{url::SslWithoutDomain{}});
    // The refused scheme is reported in lower case, however it was typed: "WSS" comes back as
    // "wss".
    EXPECT_EQ(ElectrumUrl::from_str("WSS://a:1").error(), UrlError{url::Schema{"wss"}});
    EXPECT_TRUE(std::holds_alternative<url::Url>(ElectrumUrl::from_str("a").error().kind));
}

// Writing puts the scheme back in front of the kept text, so a path such as "/x" survives the
// round trip.
TEST(ElectrumUrl, WritesTheTextItWasReadFrom) {
    for (std::string_view text : {"ssl://electrum.example:50002", "tcp://electrum.example:50001",
                                  "tcp://10.1.2.3:50001", "tcp://a.example:1/x"}) {
        EXPECT_EQ(ElectrumUrl::from_str(text)->to_string(), text);
    }
    // The scheme's letter case is not stored, only which kind of endpoint it chose, so it is
    // written in lower case.
    EXPECT_EQ(ElectrumUrl::from_str("SSL://a.example:1")->to_string(), "ssl://a.example:1");
}

TEST(ElectrumUrl, LosesDomainValidationThroughItsText) {
    const auto unchecked = ElectrumUrl::create("electrum.example:50002", true, false);
    ASSERT_TRUE(unchecked.has_value());
    EXPECT_EQ(unchecked->value(),
              (std::variant<Tls, Plaintext>{Tls{"electrum.example:50002", false}}));
    const auto again = ElectrumUrl::from_str(unchecked->to_string());
    EXPECT_EQ(again->value(), (std::variant<Tls, Plaintext>{Tls{"electrum.example:50002", true}}));
}

// create checks the flags and the absence of a scheme, but not the host and port: even an empty
// text becomes an endpoint. Asking for validation without TLS is refused, since there is no
// certificate to validate.
TEST(ElectrumUrl, CreatesFromAHostAndPortWithoutScheme) {
    struct Case {
        std::string host_port;
        bool tls;
        bool validate_domain;
        std::variant<std::variant<Tls, Plaintext>, UrlError> expected;
    };
    const Case cases[] = {
        {"a.example:1", true, true, Tls{"a.example:1", true}},
        {"a.example:1", false, false, Plaintext{"a.example:1"}},
        {"a.example:1", false, true, UrlError{url::ValidateWithoutTls{}}},
        {"ssl://a.example:1", true, true, UrlError{url::NoScheme{}}},
        {"tcp://a.example:1", false, false, UrlError{url::NoScheme{}}},
        {"tcp://", false, false, UrlError{url::NoScheme{}}},
        // Only the exact lower-case prefixes count as a scheme here.
        {"TCP://a.example:1", false, false, Plaintext{"TCP://a.example:1"}},
        {"tcp:/", false, false, Plaintext{"tcp:/"}},
        {"", true, false, Tls{"", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host_port);
        const auto made = ElectrumUrl::create(c.host_port, c.tls, c.validate_domain);
        if (const auto* refusal = std::get_if<UrlError>(&c.expected)) {
            ASSERT_FALSE(made.has_value());
            EXPECT_EQ(made.error(), *refusal);
        } else {
            ASSERT_TRUE(made.has_value());
            EXPECT_EQ(made->value(), std::get<0>(c.expected));
        }
    }
}

}  // namespace
}  // namespace zorv_purse::clients::electrum_url
