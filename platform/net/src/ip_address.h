// IP address literals, as a host text may hold them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net {

struct IpAddress {
    enum class Family { V4, V6 };
    Family family;
    std::array<std::uint8_t, 16> bytes{};  // the first 4 for V4, in network order

    // Dotted decimal, or the compressed IPv6 form without brackets.
    std::string to_string() const;
    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// Reads a dotted-decimal IPv4 address or an IPv6 address, with or without brackets. Anything
// else (host names, shortened or hexadecimal IPv4 forms) is nothing.
std::optional<IpAddress> parse_ip_address(std::string_view text);

}  // namespace net
