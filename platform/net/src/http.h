// One HTTP request at a time, blocking the calling thread until it ends: for blocking-pool jobs
// and plain threads, never for runtime threads. Each call has its own connection, its own limits
// and, with a proxy, goes through SOCKS5 with names resolved by the proxy.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/net/src/socks5.h"

namespace net::http {

enum class Method { Get, Post };

struct Header {
    std::string name;
    std::string value;
    friend bool operator==(const Header&, const Header&) = default;
};

// A request body and its media type.
struct Body {
    std::string content_type;
    base::Bytes data;

    // JSON text, as "application/json".
    static Body json(std::string_view text);
    // Fields as "application/x-www-form-urlencoded", in the given order.
    static Body form(const std::vector<std::pair<std::string, std::string>>& fields);
};

// What an earlier answer said about its content, for asking whether it changed.
struct Validators {
    std::optional<std::string> etag{};           // sent back as "If-None-Match"
    std::optional<std::string> last_modified{};  // sent back as "If-Modified-Since"
    friend bool operator==(const Validators&, const Validators&) = default;
};

struct Request {
    Method method = Method::Get;
    std::string url{};  // http or https
    std::vector<Header> headers{};
    std::optional<Body> body{};  // a Post without one sends an empty body
    Validators revalidate{};     // makes the request conditional
    std::optional<socks5::Proxy> proxy{};
    std::chrono::milliseconds connect_timeout{30'000};
    std::chrono::milliseconds timeout{60'000};  // the whole call, redirects included
    std::size_t max_body_size = 4 * 1024 * 1024;
    int max_redirects = 5;  // 0 follows none
};

struct Response {
    int status = 0;
    std::vector<Header> headers{};  // of the last answer, as received
    base::Bytes body{};             // empty for 304

    // The first header of that name, whatever its case.
    std::optional<std::string> header(std::string_view name) const;
    // The answer to a conditional request whose content did not change (304).
    bool not_modified() const { return status == 304; }
    // The answer's "ETag" and "Last-Modified", to revalidate with later.
    Validators validators() const;
    std::string_view text() const;
};

struct Error {
    enum class Kind {
        InvalidRequest,  // a URL, header or scheme that cannot be sent
        InvalidProxy,    // a proxy host that cannot be used
        Proxy,           // the proxy could not be reached or refused the connection
        Connect,         // the server could not be reached
        Tls,             // the handshake failed, or the server certificate was refused
        Timeout,         // the connect or the whole call took too long
        TooLarge,        // the body is over the limit; nothing of it is returned
        Transport,       // any other failure before a complete answer
    };
    Kind kind;
    std::string message;
    // The status of the final answer when it had arrived before the failure, so that its body
    // was what broke or was too large; 0 when no final answer arrived (redirects and interim
    // answers do not count).
    int status = 0;

    std::string what() const { return message; }
    friend bool operator==(const Error&, const Error&) = default;
};

// Sends `request` and returns the server's answer, whatever its status; failing to get one is the
// error. A body over `max_body_size` is an error, never a cut body.
std::expected<Response, Error> execute(const Request& request);

}  // namespace net::http
