// The client side of a SOCKS5 CONNECT without authentication (RFC 1928), as bytes in and out; the
// socket work is in "platform/net/src/socks5_connect.h". Host names are sent as names, so that the
// proxy resolves them and no lookup leaves this machine.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/src/bytes.h"

namespace net::socks5 {

// Where a SOCKS5 proxy listens: an IP address or a name, and a port.
struct Proxy {
    std::string host;
    std::uint16_t port = 0;
    friend bool operator==(const Proxy&, const Proxy&) = default;
};

struct Error {
    enum class Kind {
        // Refusals of the CONNECT, by reply code 1 to 8.
        ServerFailure,
        NotAllowed,
        NetworkUnreachable,
        HostUnreachable,
        ConnectionRefused,
        TtlExpired,
        CommandNotSupported,
        AddressTypeNotSupported,
        UnknownReply,        // a reply code the protocol does not assign
        NoAcceptableMethod,  // the proxy wants authentication
        InvalidReply,        // not SOCKS5 bytes
        InvalidHost,         // an empty name, or one of more than 255 bytes, cannot be sent
        Io,                  // reaching or talking to the proxy failed
    };
    Kind kind;
    std::uint8_t code = 0;    // the reply code, or the method the proxy chose
    std::string detail = {};  // the I/O error (Io)

    // "connection refused", "the proxy asks for authentication", ...
    std::string what() const;
    friend bool operator==(const Error&, const Error&) = default;
};

// The method offer: version 5, one method, "no authentication".
base::Bytes greeting();

// Checks the proxy's two-byte method choice.
std::expected<void, Error> check_method_choice(std::span<const std::uint8_t, 2> reply);

// The CONNECT request for `host` (a name, or an IPv4 or IPv6 literal) and `port`.
std::expected<base::Bytes, Error> connect_request(std::string_view host, std::uint16_t port);

// Bytes that follow the first five of the proxy's reply (version, reply code, reserved, address
// type, first address byte): the rest of the bound address and the port. A refusal or bytes that
// are no SOCKS5 reply are the error.
std::expected<std::size_t, Error> reply_tail_length(std::span<const std::uint8_t, 5> head);

}  // namespace net::socks5
