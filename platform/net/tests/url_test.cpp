/*
 * Checks the URL parser and the form query reader. One test runs the parser over a published JSON
 * list, using two local filters to drop inputs the parser does not cover; the others use tables
 * for service endpoints, refusals and round trips. Most checks follow one path: parse the text,
 * assert that the result holds a value, then compare its parts and its serialised form. The form
 * query tests are independent of the URL ones and compare whole lists of pairs.
 */
#include "platform/net/src/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using net::HostKind;
using net::parse_url;
using net::UrlError;

// The host of an input as the standard would cut it out, percent-decoded: enough to tell which
// published cases need IDNA processing, which this parser leaves out.
bool needs_idna(std::string input) {
    std::string cleaned;
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    }
    // Without a colon, find gives npos, and npos + 1 wraps to 0, so the whole input is then taken
    // as the rest.
    auto colon = cleaned.find(':');
    std::string rest = cleaned.substr(colon + 1);
    // Drops any number of slashes of either kind. If nothing but slashes is left, npos as the
    // count erases the whole string and the host comes out empty.
    rest.erase(0, rest.find_first_not_of("/\\"));
    std::string authority = rest.substr(0, rest.find_first_of("/\\?#"));
    // The last "@" ends the credentials, since earlier ones may belong to them: "u@v@host" gives
    // "host".
    std::string host =
        authority.substr(authority.rfind('@') == std::string::npos ? 0 : authority.rfind('@') + 1);
    std::string decoded;
    for (std::size_t i = 0; i < host.size(); ++i) {
        // Both hex digits must lie inside the host, hence the bound on i + 2; an incomplete escape
        // is copied as it stands. For "%C3" the two digits become the single byte 0xC3, and i
        // moves by 2 here and by 1 in the loop header.
        if (host[i] == '%' && i + 2 < host.size() && std::isxdigit(host[i + 1]) &&
            std::isxdigit(host[i + 2])) {
            decoded += static_cast<char>(std::stoi(host.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += host[i];
        }
    }
    for (char c : decoded) {
        // The cast matters where char is signed: byte 0xC3 would otherwise be negative and compare
        // as less than 0x80.
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    // Lowercased so that "XN--" is found as well as "xn--".
    std::string lower = decoded;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t start = 0;
    while (start <= lower.size()) {
        if (lower.compare(start, 4, "xn--") == 0) return true;
        auto dot = lower.find('.', start);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return false;
}

// Whether an input names the "file" scheme, which this parser refuses.
bool is_file_url(const std::string& input) {
    // Leading spaces and control characters are not part of a URL, so they are passed over before
    // the scheme is read.
    std::size_t i = 0;
    while (i < input.size() && static_cast<unsigned char>(input[i]) <= 0x20) ++i;
    std::string head;
    for (; i < input.size() && head.size() < 5; ++i) {
        if (input[i] == '\t' || input[i] == '\n' || input[i] == '\r') continue;
        head += static_cast<char>(std::tolower(static_cast<unsigned char>(input[i])));
    }
    return head == "file:";
}

// Writes an absent port as an empty string, the form the "port" member of the vectors takes.
std::string port_text(const net::Url& url) {
    return url.port ? std::to_string(*url.port) : "";
}

// Every published case without a base URL, but for "file" URLs and hosts that need IDNA; the web
// schemes, the websocket schemes and the non-special ones of the endpoints are all among them.
TEST(Url, PassesThePublishedAbsoluteCasesWithAsciiHosts) {
    std::ifstream file(std::string(VELMARIN_VECTORS_DIR) + "/url/urltestdata.json");
    ASSERT_TRUE(file) << "missing URL vectors";
    const auto cases = nlohmann::json::parse(file);
    int checked = 0;
    for (const auto& c : cases) {
        // The type is tested first, because the list also holds entries that are not objects, and
        // looking up a key in those would throw.
        if (!c.is_object() || !c["base"].is_null()) continue;
        const std::string input = c["input"];
        if (is_file_url(input) || needs_idna(input)) continue;
        ++checked;
        auto url = parse_url(input);
        if (c.contains("failure")) {
            // The streamed text is evaluated just when the expectation fails, which is when url
            // holds a value, so the dereference is valid.
            EXPECT_FALSE(url) << input << " gave " << url->href();
            continue;
        }
        ASSERT_TRUE(url) << input << ": " << url.error().what();
        EXPECT_EQ(url->href(), c["href"]) << input;
        // The vectors keep the colon in "protocol", while scheme is stored without it.
        EXPECT_EQ(url->scheme + ":", c["protocol"]) << input;
        EXPECT_EQ(url->username, c["username"]) << input;
        EXPECT_EQ(url->password, c["password"]) << input;
        EXPECT_EQ(url->host ? url->host->text : "", c["hostname"]) << input;
        EXPECT_EQ(port_text(*url), c["port"]) << input;
        EXPECT_EQ(url->path(), c["pathname"]) << input;
        const std::string search = url->query && !url->query->empty() ? "?" + *url->query : "";
        EXPECT_EQ(search, c["search"]) << input;
        const std::string hash =
            url->fragment && !url->fragment->empty() ? "#" + *url->fragment : "";
        EXPECT_EQ(hash, c["hash"]) << input;
    }
    // Guards against a filter that silently selects nothing.
    EXPECT_GT(checked, 400);
}

// Compares each part as well as href, because a wrong host kind or a port kept where it is the
// default would not always show in the text.
TEST(Url, ReadsServiceEndpoints) {
    struct Case {
        const char* input;
        const char* scheme;
        HostKind host_kind;
        const char* host;
        std::optional<std::uint16_t> port;
        const char* path;
        const char* href;
    };
    const Case cases[] = {
        // Electrum endpoints: non-special schemes keep the host as typed, IPv4 included.
        {"ssl://Electrum.Example:50002", "ssl", HostKind::Opaque, "Electrum.Example", 50002, "",
         "ssl://Electrum.Example:50002"},
        {"SSL://host:1", "ssl", HostKind::Opaque, "host", 1, "", "ssl://host:1"},
        {"tcp://10.0.0.1:50001", "tcp", HostKind::Opaque, "10.0.0.1", 50001, "",
         "tcp://10.0.0.1:50001"},
        {"tcp://[::1]:50001", "tcp", HostKind::Ipv6, "[::1]", 50001, "", "tcp://[::1]:50001"},
        {"ssl://[2001:DB8:0:0:1:0:0:1]", "ssl", HostKind::Ipv6, "[2001:db8::1:0:0:1]", std::nullopt,
         "", "ssl://[2001:db8::1:0:0:1]"},
        {"tcp://host:50001/extra?x", "tcp", HostKind::Opaque, "host", 50001, "/extra",
         "tcp://host:50001/extra?x"},
        {"tcp://host", "tcp", HostKind::Opaque, "host", std::nullopt, "", "tcp://host"},
        // Non-special schemes have no default port: 80 stays explicit.
        {"tcp://host:80", "tcp", HostKind::Opaque, "host", 80, "", "tcp://host:80"},
        // Web URLs: a bare origin gains the path "/", default ports disappear.
        {"https://pin.example", "https", HostKind::Domain, "pin.example", std::nullopt, "/",
         "https://pin.example/"},
        {"HTTPS://PIN.Example:443", "https", HostKind::Domain, "pin.example", std::nullopt, "/",
         "https://pin.example/"},
        {"http://127.0.0.1:8080/v2", "http", HostKind::Ipv4, "127.0.0.1", 8080, "/v2",
         "http://127.0.0.1:8080/v2"},
        {"https://[::ffff:1.2.3.4]:8443/", "https", HostKind::Ipv6, "[::ffff:102:304]", 8443, "/",
         "https://[::ffff:102:304]:8443/"},
        {"wss://trade.example/v1/ws", "wss", HostKind::Domain, "trade.example", std::nullopt,
         "/v1/ws", "wss://trade.example/v1/ws"},
        {"ws://127.0.0.1:8080/v2/ws", "ws", HostKind::Ipv4, "127.0.0.1", 8080, "/v2/ws",
         "ws://127.0.0.1:8080/v2/ws"},
        // Link schemes: the host is compared as written.
        {"appscheme://LOGIN/?request_id=abc", "appscheme", HostKind::Opaque, "LOGIN", std::nullopt,
         "/", "appscheme://LOGIN/?request_id=abc"},
        {"appscheme://login?request_id=abc", "appscheme", HostKind::Opaque, "login", std::nullopt,
         "", "appscheme://login?request_id=abc"},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.input);
        ASSERT_TRUE(url) << c.input << ": " << url.error().what();
        EXPECT_EQ(url->scheme, c.scheme) << c.input;
        // Must stop the test when there is no host, since the next lines dereference it.
        ASSERT_TRUE(url->host) << c.input;
        EXPECT_EQ(url->host->kind, c.host_kind) << c.input;
        EXPECT_EQ(url->host->text, c.host) << c.input;
        EXPECT_EQ(url->port, c.port) << c.input;
        EXPECT_EQ(url->path(), c.path) << c.input;
        EXPECT_EQ(url->href(), c.href) << c.input;
    }
}

// Pins both the kind and the message of each refusal, so changing the wording of an error breaks
// this test too.
TEST(Url, RefusesWhatItCannotRead) {
    struct Case {
        const char* input;
        UrlError::Kind kind;
        const char* what;
    };
    // Port 65536 is one above the largest 16-bit value, and the twenty-digit port would overflow a
    // 64-bit integer as well. "1host" is no scheme because a scheme starts with a letter. The
    // "cher.example/" literal is split off because its "c" is a hex digit and would be taken into
    // the escape before it.
    const Case cases[] = {
        {"1host://x", UrlError::Kind::RelativeWithoutBase, "relative URL without a base"},
        {"/path", UrlError::Kind::RelativeWithoutBase, "relative URL without a base"},
        {"", UrlError::Kind::RelativeWithoutBase, "relative URL without a base"},
        {"ssl://host:65536", UrlError::Kind::InvalidPort, "invalid port number"},
        {"ssl://host:99999999999999999999", UrlError::Kind::InvalidPort, "invalid port number"},
        {"tcp://host:12a", UrlError::Kind::InvalidPort, "invalid port number"},
        {"ssl://:50002", UrlError::Kind::EmptyHost, "empty host"},
        {"https://", UrlError::Kind::EmptyHost, "empty host"},
        {"ssl://[::1:50002", UrlError::Kind::InvalidIpv6, "invalid IPv6 address"},
        {"ssl://[1:2:3]:1", UrlError::Kind::InvalidIpv6, "invalid IPv6 address"},
        {"https://1.2.3.256/", UrlError::Kind::InvalidIpv4, "invalid IPv4 address"},
        {"https://a b/", UrlError::Kind::InvalidDomainCharacter, "invalid domain character"},
        {"tcp://a<b:1", UrlError::Kind::InvalidDomainCharacter, "invalid domain character"},
        {"https://b\xc3\xbc"
         "cher.example/",
         UrlError::Kind::InternationalDomain, "international domain names are not supported"},
        {"file:///etc/passwd", UrlError::Kind::FileUnsupported, "file URLs are not supported"},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.input);
        ASSERT_FALSE(url) << c.input << " gave " << url->href();
        EXPECT_EQ(url.error().kind, c.kind) << c.input;
        EXPECT_EQ(url.error().what(), c.what) << c.input;
    }
}

// Parses, serialises and parses again; both results must be equal as whole values, not merely as
// text.
TEST(Url, SerialisesPathsSoTheyReadBackTheSame) {
    const char* inputs[] = {
        "https://pin.example//start_handshake",
        "web+x:/.//not-a-host",
        "http://h/a%2Fb/%2e%2E/c?q=%41 b#f g",
        "appscheme:opaque path?x",
    };
    for (const char* input : inputs) {
        auto first = parse_url(input);
        ASSERT_TRUE(first) << input;
        auto second = parse_url(first->href());
        ASSERT_TRUE(second) << first->href();
        EXPECT_EQ(*first, *second) << input;
    }
    // A doubled slash at the start of a path must survive. Where there is no host, as in the next
    // check, the "/." prefix keeps "//not-a-host" from being read back as an authority.
    EXPECT_EQ(parse_url("https://pin.example//start_handshake")->path(), "//start_handshake");
    EXPECT_EQ(parse_url("web+x:/.//not-a-host")->href(), "web+x:/.//not-a-host");
}

}  // namespace

namespace {

// Pieces are split at "&" and "=" before they are decoded, so escaped characters cannot create new
// pairs.
TEST(FormQuery, ReadsPairsAsFormsAreRead) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* query;
        Pairs pairs;
    };
    const Case cases[] = {
        {"", {}},
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        // Only the first "=" splits; a piece without one has an empty value.
        {"a=b=c&flag", {{"a", "b=c"}, {"flag", ""}}},
        // Empty pieces are skipped; an empty name is still a pair.
        {"&&a=1&&=2&", {{"a", "1"}, {"", "2"}}},
        // "+" is a space, an escaped "+" stays a "+", and names are decoded like values.
        {"msg=hi+there&sum=1%2B1&na%6De=x", {{"msg", "hi there"}, {"sum", "1+1"}, {"name", "x"}}},
        {"label=%20%20&x=%41%4a%4A", {{"label", "  "}, {"x", "AJJ"}}},
        // A "%" without two hex digits after it is kept.
        {"a=100%&b=%zz&c=%4", {{"a", "100%"}, {"b", "%zz"}, {"c", "%4"}}},
        // Repeats keep their order.
        {"id=1&id=2", {{"id", "1"}, {"id", "2"}}},
        // UTF-8 escapes decode; ill-formed bytes become U+FFFD.
        {"n=%C3%A9&bad=%FF", {{"n", "\xC3\xA9"}, {"bad", "\xEF\xBF\xBD"}}},
    };
    for (const auto& c : cases) {
        // Comparing the whole vector checks the number and order of pairs too. For "&&a=1&&=2&"
        // the six pieces shrink to two pairs, as four of them are empty.
        EXPECT_EQ(net::parse_form_query(c.query), c.pairs) << c.query;
    }
}

}  // namespace
