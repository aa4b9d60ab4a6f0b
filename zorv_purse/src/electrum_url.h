// Where a Liquid Electrum server listens, as the user writes it: "ssl://" or "tcp://" followed
// by a host and a port, and the connection of the Electrum protocol client to it.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/electrum/src/client.h"
#include "platform/net/src/socks5.h"
#include "zorv_purse/src/error.h"

namespace zorv_purse::clients::electrum_url {

using error::Error;
using error::UrlError;

// A server reached over TLS. `validate_domain` asks that the certificate name the host; the
// client checks the name whether or not it is set, since a certificate that names another
// server says nothing of this one, and every endpoint read from a text sets it anyway.
struct Tls {
    std::string host_port;
    bool validate_domain = true;
    friend bool operator==(const Tls&, const Tls&) = default;
};

// A server reached over plain TCP.
struct Plaintext {
    std::string host_port;
    friend bool operator==(const Plaintext&, const Plaintext&) = default;
};

class ElectrumUrl {
public:
    // From a host-and-port text, which is kept as given. NoScheme when the text starts with
    // "tcp://" or "ssl://"; ValidateWithoutTls for `validate_domain` without `tls`.
    static std::expected<ElectrumUrl, UrlError> create(std::string host_port, bool tls,
                                                       bool validate_domain);
    // Reads "ssl://host:port" (Tls, the domain validated) or "tcp://host:port" (Plaintext), the
    // scheme in any case. The URL must parse (Url), have one of those schemes (Schema, with the
    // scheme in lower case), an explicit port (MissingPort, checked first) and a host that is not
    // a bracketed IPv6 address (MissingDomain); "ssl" with an IP address is SslWithoutDomain,
    // since no certificate names it. The host-and-port text is everything after the scheme's
    // six characters, as typed.
    static std::expected<ElectrumUrl, UrlError> from_str(std::string_view text);

    // "ssl://" or "tcp://" followed by the host-and-port text; validate_domain does not show.
    std::string to_string() const;

    bool is_tls() const { return std::holds_alternative<Tls>(value_); }
    const std::variant<Tls, Plaintext>& value() const { return value_; }

    // Connects an Electrum protocol client at once, through `proxy` when there is one, with
    // `timeout` as the time a silent server is waited for (none: the client's default) and the
    // client's one retry. The server is the host and port; text after the port names nothing
    // that the protocol could use, so it is not sent. A failure is the server's denial when the
    // server refused as a metering proxy does, else ClientError.
    std::expected<electrum::Client, Error> build_client_inner(
        std::optional<std::chrono::nanoseconds> timeout,
        const std::optional<net::socks5::Proxy>& proxy) const;

    friend bool operator==(const ElectrumUrl&, const ElectrumUrl&) = default;

private:
    explicit ElectrumUrl(std::variant<Tls, Plaintext> value) : value_(std::move(value)) {}
    std::variant<Tls, Plaintext> value_;
};

}  // namespace zorv_purse::clients::electrum_url
