/*
 * Sets up OpenSSL clients to check both the server's chain and its name. configure_client fills
 * the context's trust store, expect_server then fixes the expected name on a connection before its
 * handshake, and handshake_failure explains a refusal afterwards. The anchors come from a
 * process-wide optional guarded by a mutex, or from the system bundle when it holds nothing.
 */
#include "platform/net/src/tls.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>
#include <mutex>
#include <utility>

#include "platform/net/src/ip_address.h"

namespace net::tls {

namespace {

std::mutex anchors_mutex;
std::optional<std::string> installed_anchors;

// Swaps under one lock, so no other thread can change the anchors between taking the old value and
// storing the new.
std::optional<std::string> exchange_anchors(std::optional<std::string> next) {
    std::lock_guard lock(anchors_mutex);
    return std::exchange(installed_anchors, std::move(next));
}

// Reports the oldest queued error and drops the rest: OpenSSL's queue is per thread, and leftovers
// would be blamed on a later call.
std::string openssl_reason() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

std::expected<void, Error> add_anchors(X509_STORE* store, const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    int added = 0;
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        const int ok = X509_STORE_add_cert(store, cert);
        // The store holds its own reference, so this one is released whether or not the add
        // worked.
        X509_free(cert);
        if (!ok) return std::unexpected(Error{"can't add a trust anchor: " + openssl_reason()});
        ++added;
    }
    ERR_clear_error();  // the end of the PEM text reads as an error
    if (added == 0) return std::unexpected(Error{"no certificate in the trust anchors"});
    return {};
}

}  // namespace

ScopedTestAnchors::ScopedTestAnchors(std::string pem)
    : previous_(exchange_anchors(std::move(pem))) {}

// Nested guards must end in reverse order, since each puts back what it found. Contexts configured
// meanwhile keep their anchors.
ScopedTestAnchors::~ScopedTestAnchors() {
    exchange_anchors(std::move(previous_));
}

std::optional<std::string> test_anchors() {
    std::lock_guard lock(anchors_mutex);
    return installed_anchors;
}

std::expected<void, Error> configure_client(SSL_CTX* context) {
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    if (auto pem = test_anchors()) return add_anchors(SSL_CTX_get_cert_store(context), *pem);
    if (SSL_CTX_load_verify_locations(context, kSystemRootBundle, nullptr) != 1) {
        return std::unexpected(Error{fmt::format("can't load the root certificates from {}: {}",
                                                 kSystemRootBundle, openssl_reason())});
    }
    return {};
}

std::expected<void, Error> expect_server(SSL* connection, std::string_view host) {
    // "[::1]" becomes "::1"; the copy also supplies the terminating zero the C calls need.
    const std::string name(host.size() >= 2 && host.front() == '[' && host.back() == ']'
                               ? host.substr(1, host.size() - 2)
                               : host);
    X509_VERIFY_PARAM* param = SSL_get0_param(connection);
    if (parse_ip_address(name)) {
        // An address is checked against the certificate's IP entries and never sent as SNI,
        // which only carries names.
        if (X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) != 1) {
            return std::unexpected(Error{"can't check the server address " + name});
        }
        return {};
    }
    // "*.example.com" may still match a name, but "f*.example.com" may not.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set_tlsext_host_name(connection, name.c_str()) != 1 ||
        SSL_set1_host(connection, name.c_str()) != 1) {
        return std::unexpected(Error{"can't check the server name " + name});
    }
    return {};
}

// The result is also X509_V_OK when no certificate was checked, for example after a dropped
// connection; the fallback covers that.
std::string handshake_failure(const SSL* connection, std::string_view fallback) {
    const long result = SSL_get_verify_result(connection);
    if (result != X509_V_OK) {
        return fmt::format("the server certificate was refused: {}",
                           X509_verify_cert_error_string(result));
    }
    return std::string(fallback);
}

}  // namespace net::tls
