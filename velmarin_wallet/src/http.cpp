/*
 * Carries out one HTTP call and sorts its outcome into the application's own response and error
 * types. execute translates the request for the network layer, then hands a complete answer to
 * answered and a broken one to failed. Both look at the status before the body, so an error status
 * or a 304 means the same to the caller whether or not its body arrived. json_result narrows the
 * outcome further for callers that accept only JSON.
 */
#include "velmarin_wallet/src/http.h"

#include <fmt/format.h>

#include <utility>

#include "platform/base/src/log.h"
#include "platform/codec/src/display.h"
#include "platform/codec/src/json/codec.h"
#include "platform/net/src/http.h"

namespace velmarin_wallet::http {

namespace {

constexpr std::string_view kLogTarget = "velmarin_wallet::http";

// What an error answer's body says of itself, when it is an object with a text "error".
struct ErrorBody {
    // Empty when the object has no such member, so an error answer without it is still readable.
    std::optional<std::string> error;
};

constexpr auto json_record(const ErrorBody*) {
    return codec::json::record<ErrorBody>("ErrorBody",
                                          codec::json::field("error", &ErrorBody::error));
}

// Best effort: an empty body, an HTML page or an "error" of another type gives nothing, and the
// caller still reports the status code.
std::optional<std::string> error_member(std::string_view body) {
    // The record reader would also take an array in field order; only an object says "error".
    const auto start = body.find_first_not_of(" \t\r\n");
    // The npos test has to come first, because a body that is empty or all whitespace has no
    // character to index.
    if (start == std::string_view::npos || body[start] != '{') return std::nullopt;
    auto read = codec::json::read<ErrorBody>(body);
    if (!read) return std::nullopt;
    return std::move(read->error);
}

HttpResult transport(std::string text) {
    return std::unexpected(HttpError{HttpError::Transport{std::move(text)}});
}

HttpResult status(int code, std::optional<std::string> error) {
    return std::unexpected(
        HttpError{HttpError::Status{static_cast<std::uint16_t>(code), std::move(error)}});
}

// A call that ended without a whole answer. When the final answer's status had arrived, that
// status still decides what the caller learns; only a success needs the body it lost.
HttpResult failed(const net::http::Error& error) {
    using Kind = net::http::Error::Kind;
    // Status 0 means that no final answer's status arrived, so the failure's own message is all
    // there is to report.
    if (error.status == 0) {
        if (error.kind == Kind::InvalidProxy) return transport("invalid proxy: " + error.message);
        return transport(error.message);
    }
    // For example, a 404 whose body timed out is still reported as Status 404, only without the
    // server's error text.
    if (error.status >= 400) return status(error.status, std::nullopt);
    if (error.status == 304) return HttpResponse{HttpResponse::NotModified{}};
    // An oversized body keeps its own message, apart from the prefix for bodies that broke off
    // while being read.
    if (error.kind == Kind::TooLarge) return transport(error.message);
    return transport("reading the body failed: " + error.message);
}

// The order of the checks matters: an error or a 304 must be recognised before the body is taken
// as bytes or JSON. Otherwise a 500 with an HTML page would surface as invalid JSON, and an icon
// request would return the error page as the icon.
HttpResult answered(net::http::Response response, bool expect_bytes) {
    if (response.status >= 400) return status(response.status, error_member(response.text()));
    if (response.status == 304) return HttpResponse{HttpResponse::NotModified{}};
    if (expect_bytes) return HttpResponse{HttpResponse::Bytes{std::move(response.body)}};
    // Reading into a raw value checks the syntax but keeps the text, so each caller can later read
    // its own record from it.
    auto body = codec::json::read<codec::json::RawValue>(response.text());
    if (!body) return transport("invalid JSON response: " + body.error().what());
    return HttpResponse{HttpResponse::Json{std::move(*body), response.header("Last-Modified")}};
}

}  // namespace

std::string_view to_string(HttpMethod method) {
    return method == HttpMethod::Get ? "Get" : "Post";
}

// The JSON body is printed as it stands because it is already readable text, while raw bytes go
// through quoted.
std::string HttpResponse::debug() const {
    struct Visitor {
        std::string operator()(const Json& json) const {
            return fmt::format("Json {{ body: {}, last_modified: {} }}", json.body.text,
                               json.last_modified
                                   ? "Some(" + codec::quoted(*json.last_modified) + ")"
                                   : std::string("None"));
        }
        std::string operator()(const Bytes& bytes) const {
            const std::string_view text(reinterpret_cast<const char*>(bytes.bytes.data()),
                                        bytes.bytes.size());
            return "Bytes(" + codec::quoted(text) + ")";
        }
        std::string operator()(const NotModified&) const { return "NotModified"; }
    };
    return std::visit(Visitor{}, kind);
}

std::string HttpError::what() const {
    if (const auto* s = std::get_if<Status>(&kind)) {
        return s->error ? fmt::format("{}: {}", s->code, *s->error)
                        : fmt::format("HTTP status {}", s->code);
    }
    // The variant has just two alternatives, so once Status is ruled out this get cannot throw.
    return std::get<Transport>(kind).text;
}

std::string HttpError::debug() const {
    if (const auto* s = std::get_if<Status>(&kind)) {
        return fmt::format(
            "Status {{ code: {}, error: {} }}", s->code,
            s->error ? "Some(" + codec::quoted(*s->error) + ")" : std::string("None"));
    }
    return "Transport(" + codec::quoted(std::get<Transport>(kind).text) + ")";
}

net::socks5::Proxy socks5_proxy(const ProxyAddress& proxy) {
    return net::socks5::Proxy{proxy.ip.to_string(), proxy.port};
}

// Blocks until the call ends. Failures come back in the result, and the size, redirect and connect
// limits are the same for each request; only the overall timeout is the caller's.
HttpResult execute(const HttpRequest& request) {
    VM_DEBUG("{} {}", to_string(request.method), request.url);
    net::http::Request call{
        .method =
            request.method == HttpMethod::Get ? net::http::Method::Get : net::http::Method::Post,
        .url = request.url,
        .revalidate = {.last_modified = request.if_modified_since},
        .connect_timeout = kConnectTimeout,
        .timeout = request.timeout,
        .max_body_size = kMaxBodySize,
        .max_redirects = kMaxRedirects,
    };
    // The request's json defaults to "null", so the method decides whether a body is sent; a Get
    // leaves it out even if json was filled in.
    if (request.method == HttpMethod::Post) call.body = net::http::Body::json(request.json.text);
    if (request.proxy) call.proxy = socks5_proxy(*request.proxy);
    auto outcome = net::http::execute(call);
    if (!outcome) return failed(outcome.error());
    return answered(std::move(*outcome), request.expect_bytes);
}

// Takes the result by value so that the body can be moved out without a copy. A 304 counts as
// unexpected here, so callers that send If-Modified-Since need to inspect the HttpResult
// themselves.
std::expected<codec::json::RawValue, std::string> json_result(HttpResult result) {
    if (!result) return std::unexpected(result.error().what());
    if (auto* json = std::get_if<HttpResponse::Json>(&result->kind)) return std::move(json->body);
    return std::unexpected("unexpected response " + result->debug());
}

}  // namespace velmarin_wallet::http
