// Where an Electrum server listens and how it is reached: plain TCP or TLS, a host and a port.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/electrum/src/error.h"

namespace electrum {

enum class Transport { Tcp, Tls };

struct Endpoint {
    Transport transport = Transport::Tcp;
    // A name, a dotted IPv4 address or an IPv6 address (without brackets).
    std::string host;
    std::uint16_t port = 0;

    // The host and port as written in addresses: "host:port", "[::1]:50001".
    std::string server() const;
    // "tcp://" or "ssl://" followed by server().
    std::string to_string() const;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// Reads "tcp://host:port" or "ssl://host:port" (the scheme in any case; an IPv6 host in
// brackets). Anything else, a path behind the port included, is InvalidEndpoint.
std::expected<Endpoint, Error> parse_endpoint(std::string_view url);

}  // namespace electrum
