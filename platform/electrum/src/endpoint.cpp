#include "platform/electrum/src/endpoint.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace electrum {
namespace {

std::unexpected<Error> invalid(std::string_view url, std::string_view why) {
    return std::unexpected(
        Error::of(Error::Kind::InvalidEndpoint, std::string(url), std::string(why)));
}

// Folds only `text`, so `lower` must already be in lower case: "SSL" matches "ssl". The sizes are
// compared first because std::equal reads as many characters from `lower` as `text` has.
bool equals_lower(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               // The cast matters: std::tolower is undefined for negative values, which a plain
               // char above 0x7f may have.
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// Characters that end a host or cannot be in one; the host itself is sent as given, to the
// resolver, the proxy or the certificate check, which judge it.
bool is_host_character(char c) {
    return std::isgraph(static_cast<unsigned char>(c)) && c != ':' && c != '/' && c != '?' &&
           c != '#' && c != '@' && c != '[' && c != ']';
}

}  // namespace

std::string Endpoint::server() const {
    // Only an IPv6 address has a colon in its host. Without brackets its end could not be told
    // from the port: host "::1" with port 50001 gives "[::1]:50001".
    if (host.find(':') != std::string::npos) return fmt::format("[{}]:{}", host, port);
    return fmt::format("{}:{}", host, port);
}

std::string Endpoint::to_string() const {
    return fmt::format("{}://{}", transport == Transport::Tls ? "ssl" : "tcp", server());
}

std::expected<Endpoint, Error> parse_endpoint(std::string_view url) {
    const std::size_t separator = url.find("://");
    if (separator == std::string_view::npos) return invalid(url, "no scheme");
    const std::string_view scheme = url.substr(0, separator);
    Endpoint endpoint;
    if (equals_lower(scheme, "tcp")) {
        endpoint.transport = Transport::Tcp;
    } else if (equals_lower(scheme, "ssl")) {
        endpoint.transport = Transport::Tls;
    } else {
        return invalid(url, "the scheme must be tcp or ssl");
    }

    std::string_view rest = url.substr(separator + 3);
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return invalid(url, "unclosed IPv6 address");
        const std::string_view address = rest.substr(1, close - 1);
        // Checks the characters only, not their arrangement. A dot is allowed for addresses that
        // end in IPv4 form, such as ::ffff:1.2.3.4.
        const bool well_formed =
            !address.empty() && std::all_of(address.begin(), address.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
            });
        if (!well_formed) return invalid(url, "invalid IPv6 address");
        endpoint.host = std::string(address);
        rest.remove_prefix(close + 1);
    } else {
        const std::size_t end =
            std::find_if_not(rest.begin(), rest.end(), is_host_character) - rest.begin();
        // A name with non-ASCII letters would need its IDNA form, which nothing here makes.
        if (end < rest.size() && static_cast<unsigned char>(rest[end]) >= 0x80) {
            return invalid(url, "international domain names are not supported");
        }
        if (end == 0) return invalid(url, "no host");
        endpoint.host = std::string(rest.substr(0, end));
        rest.remove_prefix(end);
    }

    if (!rest.starts_with(':')) return invalid(url, "no port");
    rest.remove_prefix(1);
    const std::size_t digits =
        std::find_if_not(rest.begin(), rest.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) -
        rest.begin();
    if (digits == 0) return invalid(url, "no port");
    // Nothing may follow the digits, not even a closing slash.
    if (digits != rest.size()) return invalid(url, "unexpected text after the port");
    unsigned long port = 0;
    for (char c : rest) {
        port = port * 10 + static_cast<unsigned long>(c - '0');
        // Tested after each digit, so the number cannot overflow however many digits there are: it
        // is at most 65535 * 10 + 9 before the test. "65536" goes from 6553 to 65536 and is
        // refused; leading zeros do no harm.
        if (port > 65535) return invalid(url, "the port is out of range");
    }
    // Texts such as "0" or "000" have digits and pass the loop, so zero needs its own test.
    if (port == 0) return invalid(url, "the port is out of range");
    endpoint.port = static_cast<std::uint16_t>(port);
    return endpoint;
}

}  // namespace electrum
