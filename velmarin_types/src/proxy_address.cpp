/*
 * Turns proxy text into a numeric socket address and back. Parsing strips an optional scheme,
 * refuses credentials, then tries the rest as an address literal with a port. If that fails, it
 * splits at the last colon, checks the port and asks the resolver only when the host is not a
 * literal. The first failing step decides the error, so the order of the steps is part of the
 * behaviour.
 */
#include "velmarin_types/src/proxy_address.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace velmarin_types::proxy_address {
namespace {

constexpr std::string_view kSchemeSeparator = "://";

std::expected<ProxyAddress, Error> fail(Error::Kind kind, std::string detail = {}) {
    return std::unexpected(Error{kind, std::move(detail)});
}

// One or more decimal digits of a value up to 65535; `allow_plus` takes one leading "+".
std::optional<std::uint16_t> parse_port(std::string_view text, bool allow_plus) {
    // Removes a single plus: "++80" leaves "+80", which the digit check below refuses.
    if (allow_plus && !text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so the value never exceeds 65535 before the next
        // multiplication and the 32-bit sum can't overflow, however long the text. Leading zeros
        // do no harm: "009050" gives 9050.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// "192.0.2.1:1080" or "[2001:db8::1]:1080": an address literal and a plain decimal port.
std::optional<ProxyAddress> parse_socket_address(std::string_view text) {
    // The last colon, because an IPv6 address has colons of its own: "[::1]:9050" splits into
    // "[::1]" and "9050".
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view host = text.substr(0, colon);
    auto port = parse_port(text.substr(colon + 1), false);
    if (!port) return std::nullopt;
    std::optional<IpAddress> ip;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        ip = IpAddress::parse(host.substr(1, host.size() - 2));
        if (ip && ip->family != IpAddress::Family::V6) return std::nullopt;
    } else {
        ip = IpAddress::parse(host);
        // IPv6 without brackets is turned away here, but ProxyAddress::parse still accepts
        // "::1:9050" in its later steps.
        if (ip && ip->family != IpAddress::Family::V4) return std::nullopt;
    }
    if (!ip) return std::nullopt;
    return ProxyAddress{*ip, *port};
}

}  // namespace

std::string Error::what() const {
    switch (kind) {
        case Kind::UnsupportedScheme:
            return fmt::format("unsupported proxy scheme `{}`", detail);
        case Kind::CredentialsNotSupported:
            return "username/password in URI are not supported";
        case Kind::InvalidSyntax:
            return "invalid proxy address syntax";
        case Kind::InvalidPort:
            return "invalid port number";
        case Kind::Resolve:
            return "failed to resolve host: " + detail;
    }
    // Reached only when kind holds a value outside the enumerators.
    return "invalid proxy address syntax";
}

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
    // inet_pton reads up to a NUL: a text holding one would be read shortened.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    // A string_view need not end in a NUL, which inet_pton requires.
    std::string terminated(text);
    IpAddress ip;
    // An IPv4 address fills the first 4 bytes; the other 12 stay zero, which the defaulted
    // equality depends on, since it compares all 16.
    if (inet_pton(AF_INET, terminated.c_str(), ip.bytes.data()) == 1) {
        ip.family = Family::V4;
        return ip;
    }
    if (inet_pton(AF_INET6, terminated.c_str(), ip.bytes.data()) == 1) {
        ip.family = Family::V6;
        return ip;
    }
    return std::nullopt;
}

std::string IpAddress::to_string() const {
    char text[INET6_ADDRSTRLEN] = {};
    int af = family == Family::V4 ? AF_INET : AF_INET6;
    // Cannot fail: the buffer holds the longest form of either family.
    inet_ntop(af, bytes.data(), text, sizeof text);
    return text;
}

std::expected<std::vector<IpAddress>, std::string> system_resolve(std::string_view host) {
    if (host.find('\0') != std::string_view::npos) {
        // Gives the system's text for an unknown name, because getaddrinfo would stop at the NUL
        // and look up a shorter name.
        return std::unexpected(std::string(gai_strerror(EAI_NONAME)));
    }
    std::string terminated(host);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
    addrinfo* found = nullptr;
    int rc = getaddrinfo(terminated.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        // EAI_SYSTEM means the cause is in errno, so errno is read before another call can change
        // it.
        return std::unexpected(
            std::string(rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc)));
    }
    // Frees the whole list on every way out, also when push_back throws.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
    std::vector<IpAddress> addresses;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        IpAddress ip;
        if (a->ai_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            // The socket structures already hold addresses in network order, so the bytes are
            // copied without swapping.
            std::memcpy(ip.bytes.data(), &in->sin_addr, 4);
            ip.family = IpAddress::Family::V4;
        } else if (a->ai_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
            std::memcpy(ip.bytes.data(), &in6->sin6_addr, 16);
            ip.family = IpAddress::Family::V6;
        } else {
            // Entries of other families are dropped, so a successful lookup can still return an
            // empty list.
            continue;
        }
        addresses.push_back(ip);
    }
    return addresses;
}

std::expected<ProxyAddress, Error> ProxyAddress::parse(std::string_view text) {
    return parse(text, system_resolve);
}

std::expected<ProxyAddress, Error> ProxyAddress::parse(std::string_view text,
                                                       const Resolver& resolve) {
    std::string_view address = text;
    if (std::size_t sep = text.find(kSchemeSeparator); sep != std::string_view::npos) {
        std::string_view scheme = text.substr(0, sep);
        if (scheme != "socks" && scheme != "socks5" && !scheme.empty()) {
            return fail(Error::Kind::UnsupportedScheme, std::string(scheme));
        }
        address = text.substr(sep + kSchemeSeparator.size());
    }
    if (address.find('@') != std::string_view::npos) {
        return fail(Error::Kind::CredentialsNotSupported);
    }
    // No result here is not yet an error: names, a port such as "+80" and IPv6 without brackets
    // are left to the steps below.
    if (auto numeric = parse_socket_address(address)) return *numeric;

    std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return fail(Error::Kind::InvalidSyntax);
    std::string_view host = address.substr(0, colon);
    // The port is checked before the lookup, so a bad one never costs a blocking name resolution.
    auto port = parse_port(address.substr(colon + 1), true);
    if (!port) return fail(Error::Kind::InvalidPort);

    // An address literal is itself; only names go to the resolver.
    if (auto ip = IpAddress::parse(host)) return ProxyAddress{*ip, *port};
    auto resolved = resolve(host);
    if (!resolved) return fail(Error::Kind::Resolve, std::move(resolved).error());
    if (resolved->empty()) return fail(Error::Kind::Resolve, "no addresses returned");
    // Only the resolver's first choice is kept; there is no fallback to the later addresses.
    return ProxyAddress{resolved->front(), *port};
}

std::string ProxyAddress::to_string() const {
    // The brackets separate the address's own colons from the one before the port.
    if (ip.family == IpAddress::Family::V6)
        return fmt::format("socks5://[{}]:{}", ip.to_string(), port);
    return fmt::format("socks5://{}:{}", ip.to_string(), port);
}

}  // namespace velmarin_types::proxy_address
