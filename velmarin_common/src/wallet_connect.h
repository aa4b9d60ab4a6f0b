// Links through which a web page or a phone hands the application a login or signing request:
// "darureduzavuv://login/?request_id=..." or the web application's "https://<host>/sign/?...".
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace velmarin_common::wallet_connect {

enum class LinkType { Login, Sign };

struct AppLink {
    // The "request_id" query parameter, decoded; may be empty.
    std::string request_id;
    LinkType link_type = LinkType::Login;
    // The "mobile" query parameter; false when absent.
    bool mobile = false;
    friend bool operator==(const AppLink&, const AppLink&) = default;
};

struct Error {
    std::string message;
    const std::string& what() const { return message; }
    friend bool operator==(const Error&, const Error&) = default;
};

// The web application's host of the "https" links, a deployment value.
std::string_view app_link_host();

// The link's kind, request and origin, or why it is refused, checked in this order: the text as
// a URL (the parser's error), its host ("no host", "ipv4 links are not supported: {}", "ipv6
// links are not supported: {}"), no port ("Condition failed: `url.port() == None` ..."), the
// query's "mobile" ("true" or "false") and "request_id" (required; of a repeated parameter the
// last value counts), then scheme, host and path against the accepted forms ("unsupported URL:
// {}"). The custom scheme's host is compared as written; the parser lower-cases an "https" host
// and drops its default port.
std::expected<AppLink, Error> parse_app_link(std::string_view text);

}  // namespace velmarin_common::wallet_connect
