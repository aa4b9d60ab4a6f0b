// TLS clients verify the server: its certificate chain against the public roots of the system
// (the ca-certificates bundle) and its name against the host that was asked for. There is no way
// to turn verification off; tests serve certificates of their own authority and install it as
// the trust anchor instead of the system roots.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

struct ssl_ctx_st;
struct ssl_st;

namespace net::tls {

struct Error {
    std::string message;
    std::string what() const { return message; }
};

// The system's bundle of public root certificates.
inline constexpr const char* kSystemRootBundle = "/etc/ssl/certs/ca-certificates.crt";

// Makes `pem` (one or more certificates) the only trust anchors of the process while the guard
// lives, and restores the previous anchors after. For tests only.
class ScopedTestAnchors {
public:
    explicit ScopedTestAnchors(std::string pem);
    ~ScopedTestAnchors();
    ScopedTestAnchors(const ScopedTestAnchors&) = delete;
    ScopedTestAnchors& operator=(const ScopedTestAnchors&) = delete;

private:
    std::optional<std::string> previous_;
};

// The anchors a test installed, or nothing when the system roots apply.
std::optional<std::string> test_anchors();

// Prepares an OpenSSL client context: TLS 1.2 or newer, the peer verified against the anchors.
std::expected<void, Error> configure_client(ssl_ctx_st* context);

// Prepares one connection for `host` (a name, or an IP literal with or without brackets): the
// name is sent for virtual hosting and the certificate must be valid for it.
std::expected<void, Error> expect_server(ssl_st* connection, std::string_view host);

// Why a handshake on `connection` failed: the certificate check's reason when it refused the
// server, else `fallback` (the transport's own error text).
std::string handshake_failure(const ssl_st* connection, std::string_view fallback);

}  // namespace net::tls
