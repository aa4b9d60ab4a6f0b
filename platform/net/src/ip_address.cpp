/*
 * Converts addresses between text and network-order bytes through inet_ntop and inet_pton, trying
 * IPv4 before IPv6.
 */
#include "platform/net/src/ip_address.h"

#include <arpa/inet.h>

namespace net {

std::string IpAddress::to_string() const {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(family == Family::V4 ? AF_INET : AF_INET6, bytes.data(), text, sizeof text);
    return text;
}

std::optional<IpAddress> parse_ip_address(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
    }
    // Text this long cannot be an address, so a long host name is turned away before the copy,
    // which gives inet_pton the terminating zero it needs.
    if (text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    const std::string zero_terminated(text);
    IpAddress address{IpAddress::Family::V4};
    if (inet_pton(AF_INET, zero_terminated.c_str(), address.bytes.data()) == 1) return address;
    address.family = IpAddress::Family::V6;
    if (inet_pton(AF_INET6, zero_terminated.c_str(), address.bytes.data()) == 1) return address;
    return std::nullopt;
}

}  // namespace net
