// One blocking HTTP call of the application (asset registry, the Jade's PIN server, payjoin, the
// transfer service, the AMP0 signature endpoint) and its outcome in a form that the model's
// continuations can hold. Only blocking-pool jobs call it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/json/raw_value.h"
#include "platform/net/src/socks5.h"
#include "velmarin_types/src/proxy_address.h"

namespace velmarin_wallet::http {

using velmarin_types::proxy_address::ProxyAddress;

// The largest body an answer may have; a longer one is an error, never a cut body.
inline constexpr std::size_t kMaxBodySize = 4 * 1024 * 1024;
inline constexpr std::chrono::seconds kConnectTimeout{30};
inline constexpr int kMaxRedirects = 5;

enum class HttpMethod { Get, Post };

// "Get" or "Post".
std::string_view to_string(HttpMethod method);

struct HttpRequest {
    std::string url{};
    // Sent unchanged as "If-Modified-Since": the "Last-Modified" of an earlier answer.
    std::optional<std::string> if_modified_since{};
    // The body of a Post, as JSON; a Get sends none.
    codec::json::RawValue json{"null"};
    // The limit for the whole call, redirects included.
    std::chrono::milliseconds timeout{30'000};
    // Every call goes through this SOCKS5 proxy, which also resolves the server's name.
    std::optional<ProxyAddress> proxy{};
    HttpMethod method = HttpMethod::Get;
    // Take the answer's body as raw bytes (an icon) instead of JSON.
    bool expect_bytes = false;
};

struct HttpResponse {
    // A JSON answer, checked to be one well-formed value; callers read their records from it.
    struct Json {
        codec::json::RawValue body;
        std::optional<std::string> last_modified;  // the "Last-Modified" header as received
        friend bool operator==(const Json&, const Json&) = default;
    };
    // A raw answer, whole: at most kMaxBodySize bytes.
    struct Bytes {
        base::Bytes bytes;
        friend bool operator==(const Bytes&, const Bytes&) = default;
    };
    // The server answered 304: what the caller has is still current.
    struct NotModified {
        friend bool operator==(const NotModified&, const NotModified&) = default;
    };

    std::variant<Json, Bytes, NotModified> kind;

    // "NotModified", "Bytes(\"...\")", "Json { body: {...}, last_modified: Some(\"...\") }".
    std::string debug() const;
    friend bool operator==(const HttpResponse&, const HttpResponse&) = default;
};

struct HttpError {
    // The server answered with a status of 400 or above.
    struct Status {
        std::uint16_t code = 0;
        // The answer's "error" member, when its body is a JSON object in which that is a text.
        std::optional<std::string> error{};
        friend bool operator==(const Status&, const Status&) = default;
    };
    // No usable answer: the connection, TLS, the proxy, a time-out, the body.
    struct Transport {
        std::string text;
        friend bool operator==(const Transport&, const Transport&) = default;
    };

    std::variant<Status, Transport> kind;

    // "HTTP status 500", "404: not found", or the transport failure's text.
    std::string what() const;
    // "Status { code: 404, error: Some(\"not found\") }", "Transport(\"...\")".
    std::string debug() const;
    friend bool operator==(const HttpError&, const HttpError&) = default;
};

using HttpResult = std::expected<HttpResponse, HttpError>;

// The network layer's form of a proxy setting.
net::socks5::Proxy socks5_proxy(const ProxyAddress& proxy);

// Makes the call with a client of its own (no connection is shared with other calls), following
// up to kMaxRedirects redirects, and never retries. A status of 400 or above is Status; a 304 is
// NotModified whatever its body; any other status gives Bytes or Json by `expect_bytes`.
HttpResult execute(const HttpRequest& request);

// The JSON body of a Json answer. Any other answer gives "unexpected response " and its debug
// text; an error gives its text.
std::expected<codec::json::RawValue, std::string> json_result(HttpResult result);

}  // namespace velmarin_wallet::http
