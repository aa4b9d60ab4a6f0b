// The address of a SOCKS5 proxy, parsed from the text of the settings or of the environment.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin_types::proxy_address {

// Why a proxy text was rejected.
struct Error {
    enum class Kind {
        UnsupportedScheme,        // `detail` holds the scheme
        CredentialsNotSupported,  // the address part holds "@"
        InvalidSyntax,            // no colon, or nothing before the last one
        InvalidPort,              // not a decimal number from 0 to 65535
        Resolve,                  // `detail` holds the resolver's error text
    };
    Kind kind = Kind::InvalidSyntax;
    std::string detail;

    // "unsupported proxy scheme `http`", "username/password in URI are not supported",
    // "invalid proxy address syntax", "invalid port number", "failed to resolve host: ...".
    std::string what() const;
    friend bool operator==(const Error&, const Error&) = default;
};

// An IPv4 or IPv6 address.
struct IpAddress {
    enum class Family { V4, V6 };
    Family family = Family::V4;
    std::array<std::uint8_t, 16> bytes{};  // network order; the first 4 for V4, the rest zero

    // A dotted-decimal IPv4 or an IPv6 address without brackets; nothing for any other text.
    static std::optional<IpAddress> parse(std::string_view text);
    // "127.0.0.1", or the IPv6 form of RFC 5952 ("::1").
    std::string to_string() const;
    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// Looks up a host name: its addresses in the resolver's order of preference, or the resolver's
// error text.
using Resolver =
    std::function<std::expected<std::vector<IpAddress>, std::string>(std::string_view host)>;

// The operating system's resolver. It may block for as long as the name lookup takes.
std::expected<std::vector<IpAddress>, std::string> system_resolve(std::string_view host);

// The socket address of the proxy. A host name is resolved when the text is parsed, so the value
// holds an address, never a name.
struct ProxyAddress {
    IpAddress ip;
    std::uint16_t port = 0;

    // Parses "[socks5://|socks://|://]host:port" (a host being an IPv4 address, an IPv6 address in
    // brackets or a name) and reports the first failure. Names go to the operating system's
    // resolver, which may block: call this where blocking is allowed, never on the event loop.
    static std::expected<ProxyAddress, Error> parse(std::string_view text);
    // As above, with names looked up by `resolve`.
    static std::expected<ProxyAddress, Error> parse(std::string_view text, const Resolver& resolve);

    // "socks5://127.0.0.1:9050" or "socks5://[::1]:9050", whatever scheme the text had.
    std::string to_string() const;
    friend bool operator==(const ProxyAddress&, const ProxyAddress&) = default;
};

}  // namespace velmarin_types::proxy_address
