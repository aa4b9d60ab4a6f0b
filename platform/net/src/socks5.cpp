/*
 * Builds the client's SOCKS5 messages and checks the proxy's answers, doing no I/O itself. The
 * caller sends greeting(), gives the two-byte answer to check_method_choice(), sends
 * connect_request(), then gives the first five bytes of the reply to reply_tail_length(). The
 * result says how many bytes of that reply are still to be read before the tunnelled data begins.
 */
#include "platform/net/src/socks5.h"

#include <fmt/format.h>

#include "platform/net/src/ip_address.h"

namespace net::socks5 {

namespace {
constexpr std::uint8_t kVersion = 5;
constexpr std::uint8_t kNoAuthentication = 0;
constexpr std::uint8_t kConnect = 1;
constexpr std::uint8_t kIpv4 = 1;
constexpr std::uint8_t kDomain = 3;
constexpr std::uint8_t kIpv6 = 4;
}  // namespace

std::string Error::what() const {
    switch (kind) {
        case Kind::ServerFailure:
            return "general SOCKS server failure";
        case Kind::NotAllowed:
            return "connection not allowed by ruleset";
        case Kind::NetworkUnreachable:
            return "network unreachable";
        case Kind::HostUnreachable:
            return "host unreachable";
        case Kind::ConnectionRefused:
            return "connection refused";
        case Kind::TtlExpired:
            return "TTL expired";
        case Kind::CommandNotSupported:
            return "command not supported";
        case Kind::AddressTypeNotSupported:
            return "address type not supported";
        case Kind::UnknownReply:
            return fmt::format("unknown reply code {}", code);
        case Kind::NoAcceptableMethod:
            return "the proxy asks for authentication";
        case Kind::InvalidReply:
            return "invalid reply from the proxy";
        case Kind::InvalidHost:
            return "the host name is empty or longer than 255 bytes";
        case Kind::Io:
            return fmt::format("proxy connection failed: {}", detail);
    }
    return "SOCKS5 failure";
}

base::Bytes greeting() {
    // The middle byte counts the methods offered and must change along with them.
    return {kVersion, 1, kNoAuthentication};
}

std::expected<void, Error> check_method_choice(std::span<const std::uint8_t, 2> reply) {
    if (reply[0] != kVersion) return std::unexpected(Error{Error::Kind::InvalidReply});
    if (reply[1] != kNoAuthentication) {
        return std::unexpected(Error{Error::Kind::NoAcceptableMethod, reply[1]});
    }
    return {};
}

std::expected<base::Bytes, Error> connect_request(std::string_view host, std::uint16_t port) {
    base::Bytes out{kVersion, kConnect, 0};
    // An address literal goes as raw bytes; anything else goes as a name for the proxy to resolve.
    if (auto ip = parse_ip_address(host)) {
        if (ip->family == IpAddress::Family::V4) {
            out.push_back(kIpv4);
            out.insert(out.end(), ip->bytes.begin(), ip->bytes.begin() + 4);
        } else {
            out.push_back(kIpv6);
            out.insert(out.end(), ip->bytes.begin(), ip->bytes.end());
        }
    } else {
        // The length is sent in one byte: 255 still fits, while 256 would wrap to 0.
        if (host.empty() || host.size() > 255) {
            return std::unexpected(Error{Error::Kind::InvalidHost});
        }
        out.push_back(kDomain);
        out.push_back(static_cast<std::uint8_t>(host.size()));
        out.insert(out.end(), host.begin(), host.end());
    }
    // High byte first: port 443 is 0x01BB and goes out as 1, 187.
    out.push_back(static_cast<std::uint8_t>(port >> 8));
    out.push_back(static_cast<std::uint8_t>(port & 0xff));
    return out;
}

std::expected<std::size_t, Error> reply_tail_length(std::span<const std::uint8_t, 5> head) {
    if (head[0] != kVersion) return std::unexpected(Error{Error::Kind::InvalidReply});
    const std::uint8_t code = head[1];
    if (code != 0) {
        if (code > 8) return std::unexpected(Error{Error::Kind::UnknownReply, code});
        // Needs the kinds for codes 1 to 8 to hold the values 0 to 7 in the same order: code 5
        // becomes value 4.
        return std::unexpected(Error{static_cast<Error::Kind>(code - 1), code});
    }
    switch (head[3]) {
        case kIpv4:
            // The fifth byte of the head is already the first address byte, so 3 address bytes and
            // 2 port bytes remain.
            return 4 - 1 + 2;
        case kIpv6:
            return 16 - 1 + 2;
        case kDomain:
            // For a name the fifth byte is its length, not part of it: a name of 11 bytes leaves
            // 13 to read.
            return std::size_t{head[4]} + 2;
        default:
            return std::unexpected(Error{Error::Kind::InvalidReply});
    }
}

}  // namespace net::socks5
