/*
 * Turns the text of a link into a login or signing request, or into a refusal with its reason. The
 * checks run from the general to the specific: URL syntax, host kind, port, query parameters, and
 * last the combination of scheme, host and path. The first failing check decides the message, so
 * reordering them changes what callers see. No state is kept.
 */
#include "velmarin_common/src/wallet_connect.h"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "generated/deployment.h"
#include "platform/net/src/url.h"

namespace velmarin_common::wallet_connect {
namespace {

constexpr std::string_view kScheme = "darureduzavuv";

std::unexpected<Error> refuse(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

}  // namespace

std::string_view app_link_host() {
    return deployment::kAppLinkHost;
}

std::expected<AppLink, Error> parse_app_link(std::string_view text) {
    auto url = net::parse_url(text);
    if (!url) return refuse(url.error().what());

    if (!url->host) return refuse("no host");
    switch (url->host->kind) {
        case net::HostKind::Ipv4:
            return refuse(fmt::format("ipv4 links are not supported: {}", url->host->text));
        case net::HostKind::Ipv6: {
            // The serialised host keeps its brackets; the text names the address.
            const std::string& host = url->host->text;
            // For "[::1]", five characters long, substr(1, 3) yields "::1".
            return refuse(
                fmt::format("ipv6 links are not supported: {}", host.substr(1, host.size() - 2)));
        }
        // An empty host passes here but matches neither accepted form below, so it ends as an
        // unsupported URL.
        case net::HostKind::Domain:
        case net::HostKind::Opaque:
        case net::HostKind::Empty:
            break;
    }
    if (url->port) {
        return refuse(
            fmt::format("Condition failed: `url.port() == None` (Some({}) vs None)", *url->port));
    }

    std::map<std::string, std::string> query;
    for (auto& [name, value] : net::parse_form_query(url->query.value_or(""))) {
        // Overwriting makes the last value count: "request_id=a&request_id=b" gives "b".
        query.insert_or_assign(std::move(name), std::move(value));
    }
    bool mobile = false;
    if (auto it = query.find("mobile"); it != query.end()) {
        if (it->second == "true") {
            mobile = true;
        } else if (it->second != "false") {
            return refuse("invalid `mobile` query parameter value");
        }
    }
    const auto request_id = query.find("request_id");
    // Only a missing parameter is refused; "request_id=" passes with an empty id.
    if (request_id == query.end()) return refuse("invalid link: no request_id query parameter");

    const std::string& host = url->host->text;
    const std::string path = url->path();
    std::optional<LinkType> type;
    // The host kind is part of the match, and the request kind sits in the host here, but in the
    // path of the https form.
    if (url->scheme == kScheme && url->host->kind == net::HostKind::Opaque && path == "/") {
        if (host == "login") type = LinkType::Login;
        if (host == "sign") type = LinkType::Sign;
    } else if (url->scheme == "https" && url->host->kind == net::HostKind::Domain &&
               host == app_link_host()) {
        // The path is compared whole, so "/login" without the final slash is refused.
        if (path == "/login/") type = LinkType::Login;
        if (path == "/sign/") type = LinkType::Sign;
    }
    if (!type) return refuse(fmt::format("unsupported URL: {}", url->href()));
    return AppLink{request_id->second, *type, mobile};
}

}  // namespace velmarin_common::wallet_connect
