#include "zorv_purse/src/electrum_url.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "platform/net/src/ip_address.h"
#include "platform/net/src/url.h"
#include "zorv_purse/src/electrum_denial.h"

namespace zorv_purse::clients::electrum_url {
namespace {

constexpr std::string_view kTlsPrefix = "ssl://";
constexpr std::string_view kPlainPrefix = "tcp://";
// Both prefixes are this long, whatever the case of the scheme.
constexpr std::size_t kPrefixLength = 6;

std::unexpected<UrlError> fail(UrlError::Kind kind) {
    return std::unexpected(UrlError{kind});
}

bool starts_with_scheme(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char lower, char typed) {
               return std::tolower(static_cast<unsigned char>(typed)) == lower;
           });
}

}  // namespace

std::expected<ElectrumUrl, UrlError> ElectrumUrl::create(std::string host_port, bool tls,
                                                         bool validate_domain) {
    if (host_port.starts_with(kPlainPrefix) || host_port.starts_with(kTlsPrefix)) {
        return fail(error::url::NoScheme{});
    }
    if (tls) return ElectrumUrl(Tls{std::move(host_port), validate_domain});
    if (validate_domain) return fail(error::url::ValidateWithoutTls{});
    return ElectrumUrl(Plaintext{std::move(host_port)});
}

std::expected<ElectrumUrl, UrlError> ElectrumUrl::from_str(std::string_view text) {
    auto url = net::parse_url(text);
    if (!url) return fail(error::url::Url(url.error().what()));
    const bool tls = url->scheme == "ssl";
    if (!tls && url->scheme != "tcp") return fail(error::url::Schema{url->scheme});
    if (!url->port) return fail(error::url::MissingPort{});
    // These schemes keep their hosts opaque: every host is a name to the parser, except a
    // bracketed IPv6 address (and none at all, which no text with a port gets through).
    if (!url->host || url->host->kind != net::HostKind::Opaque) {
        return fail(error::url::MissingDomain{});
    }
    // The parser drops blanks around the text and tabs and line breaks within it, so the text
    // may have parsed with that scheme without starting with it; the cut after six characters
    // would then keep part of the scheme as the host, which reads back as another server.
    if (!starts_with_scheme(text, tls ? kTlsPrefix : kPlainPrefix)) {
        return fail(error::url::Url(
            fmt::format("the text must start with \"{}\"", tls ? kTlsPrefix : kPlainPrefix)));
    }
    std::string host_port(text.substr(kPrefixLength));
    if (net::parse_ip_address(url->host->text)) {
        if (tls) return fail(error::url::SslWithoutDomain{});
        return create(std::move(host_port), false, false);
    }
    return create(std::move(host_port), tls, tls);
}

std::string ElectrumUrl::to_string() const {
    if (const auto* tls = std::get_if<Tls>(&value_)) {
        return fmt::format("{}{}", kTlsPrefix, tls->host_port);
    }
    return fmt::format("{}{}", kPlainPrefix, std::get<Plaintext>(value_).host_port);
}

std::expected<electrum::Client, Error> ElectrumUrl::build_client_inner(
    std::optional<std::chrono::nanoseconds> timeout,
    const std::optional<net::socks5::Proxy>& proxy) const {
    std::string address = to_string();
    // A path, query or fragment after the port: the server is the host and port before it.
    if (const auto end = address.find_first_of("/?#", kPrefixLength); end != std::string::npos) {
        address.resize(end);
    }
    auto endpoint = electrum::parse_endpoint(address);
    if (!endpoint) return std::unexpected(error::electrum_client_error(endpoint.error()));
    electrum::Options options;
    options.proxy = proxy;
    if (timeout) {
        // The client counts in milliseconds; a part of one still waits a whole one.
        options.timeout = std::chrono::ceil<std::chrono::milliseconds>(*timeout);
    }
    auto client = electrum::Client::connect(*endpoint, std::move(options));
    if (!client) return std::unexpected(error::electrum_client_error(client.error()));
    return std::move(*client);
}

}  // namespace zorv_purse::clients::electrum_url
