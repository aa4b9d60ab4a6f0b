// URLs as the WHATWG URL standard parses and writes them, for absolute inputs (no base URL) and
// hosts in ASCII: the subset that service endpoints, links and Electrum addresses need.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

struct UrlError {
    enum class Kind {
        RelativeWithoutBase,  // no scheme: the input would need a base URL
        EmptyHost,            // a special URL, or one with user info, without a host
        InvalidPort,          // not digits, or above 65535
        InvalidIpv4,          // a host that ends in a number but is no IPv4 address
        InvalidIpv6,          // a bracketed host that is no IPv6 address
        InvalidDomainCharacter,
        InternationalDomain,  // a host outside ASCII: needs IDNA, which this parser leaves out
        FileUnsupported,      // the "file" scheme, which nothing here uses
    };
    Kind kind;

    // "relative URL without a base", "empty host", "invalid port number", ...
    std::string what() const;
    friend bool operator==(const UrlError&, const UrlError&) = default;
};

enum class HostKind {
    Domain,  // a special URL's host name, lower-cased
    Ipv4,    // a special URL's IPv4 address, in dotted decimal
    Ipv6,    // any URL's bracketed IPv6 address
    Opaque,  // a non-special URL's host, kept as written (percent-encoded where needed)
    Empty,   // a non-special URL with "//" but no host
};

struct Host {
    HostKind kind;
    std::string text;  // the serialised host; an IPv6 address in brackets, compressed

    friend bool operator==(const Host&, const Host&) = default;
};

struct Url {
    std::string scheme;  // lower case, without ":"
    std::string username;
    std::string password;
    std::optional<Host> host;
    // Only a port given in the text and different from the scheme's default; "http://a:80/" has
    // none, as the standard says.
    std::optional<std::uint16_t> port;
    // A URL without host whose text after the scheme does not start with "/" ("mailto:x") has one
    // opaque path; every other URL has a list of segments.
    bool has_opaque_path = false;
    std::string opaque_path;
    std::vector<std::string> path_segments;
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"

    // http, https, ws, wss and ftp (and file, which the parser refuses).
    bool is_special() const;
    // The port, or the scheme's default port when there is one.
    std::optional<std::uint16_t> port_or_default() const;
    // The serialised path: "/" followed by the segments joined by "/", or the opaque path.
    std::string path() const;
    // The whole URL in its serialised form ("href").
    std::string href() const;

    friend bool operator==(const Url&, const Url&) = default;
};

// Parses an absolute URL. Leading and trailing control characters and spaces are dropped and tabs
// and newlines removed, as the standard does; what cannot be parsed is an error, never a crash.
std::expected<Url, UrlError> parse_url(std::string_view input);

// The name-value pairs of an application/x-www-form-urlencoded text, such as a URL's query
// without its "?", read as the URL standard reads forms: pieces split at "&" (empty ones skipped),
// each at its first "=" into name and value (no "=": an empty value), "+" taken as a space, then
// percent escapes decoded (a "%" not followed by two hex digits stays as it is) and the bytes
// read as UTF-8, each ill-formed part becoming U+FFFD. The pairs keep their order and repeats.
std::vector<std::pair<std::string, std::string>> parse_form_query(std::string_view query);

// The default port of a special scheme ("http" 80, "https" 443, "ws" 80, "wss" 443, "ftp" 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace net
