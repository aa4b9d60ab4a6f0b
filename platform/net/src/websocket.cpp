/*
 * Turns a URL and its options into an open connection and forwards the public calls to the
 * implementation behind it. Connecting first checks the URL and the subprotocol offer, then hands
 * both to the TLS or plain opener, whose stream code calls back into the subprotocol helpers
 * around the websocket handshake. The implementation is shared with its own running coroutines, so
 * destroying the public object has to abort it explicitly.
 */
#include "platform/net/src/websocket.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/net/src/url.h"
#include "platform/net/src/websocket_stream.h"

namespace net::ws {

namespace {

// Tab or visible ASCII: what a header value may hold here.
bool header_safe(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        // CR and LF fall outside both ranges, so a value that passes cannot start another header
        // line; an empty value passes.
        return b == '\t' || (b >= 0x20 && b <= 0x7e);
    });
}

std::expected<Target, Error> read_target(const std::string& text) {
    auto url = parse_url(text);
    if (!url) {
        return std::unexpected(
            Error{Error::Kind::Url, fmt::format("invalid URL {:?}: {}", text, url.error().what())});
    }
    if (url->scheme != "ws" && url->scheme != "wss") {
        return std::unexpected(
            Error{Error::Kind::Url, fmt::format("unsupported URL scheme {:?}", url->scheme)});
    }
    Target target;
    target.tls = url->scheme == "wss";
    // The dereferences here rely on the scheme check above: "ws" and "wss" are special, so the
    // parser has refused an empty host and a default port exists.
    const std::string& host = url->host->text;
    // "[::1]" becomes "::1" for resolving and TLS, while the Host header keeps the brackets.
    target.host = url->host->kind == HostKind::Ipv6 ? host.substr(1, host.size() - 2) : host;
    target.port = *url->port_or_default();
    target.host_header = url->port ? fmt::format("{}:{}", host, *url->port) : host;
    target.resource = url->path();
    if (url->query) target.resource += "?" + *url->query;
    return target;
}

}  // namespace

std::optional<std::string> chosen_subprotocol(const websocket::response_type& response) {
    auto field = response.find(beast::http::field::sec_websocket_protocol);
    if (field == response.end()) return std::nullopt;
    const std::string value(field->value());
    // An unreadable value counts as no choice, which check_subprotocol refuses when something was
    // offered.
    if (!header_safe(value)) return std::nullopt;
    return value;
}

std::expected<void, Error> check_subprotocol(const std::vector<std::string>& offered,
                                             const std::optional<std::string>& chosen) {
    if (!chosen && !offered.empty()) {
        return std::unexpected(Error{Error::Kind::Protocol, "the server chose no subprotocol"});
    }
    // The whole value must equal one offer, case included; with nothing offered, any choice fails
    // here.
    if (chosen && std::find(offered.begin(), offered.end(), *chosen) == offered.end()) {
        return std::unexpected(Error{
            Error::Kind::Protocol,
            fmt::format("the server chose the subprotocol {:?}, which was not offered", *chosen)});
    }
    return {};
}

// "a" and "b" give "a, b"; an empty list gives an empty value, for which open_steps sets no
// header.
std::expected<std::string, Error> offer_header(const std::vector<std::string>& protocols) {
    std::string value;
    for (const auto& protocol : protocols) {
        if (!value.empty()) value += ", ";
        value += protocol;
    }
    if (!header_safe(value)) {
        return std::unexpected(
            Error{Error::Kind::Handshake, fmt::format("invalid subprotocol offer {:?}", value)});
    }
    return value;
}

Task<std::expected<std::unique_ptr<Connection>, Error>> Connection::connect(
    ConnectOptions options) {
    auto target = read_target(options.url);
    if (!target) co_return std::unexpected(target.error());
    // Checked before any I/O, so that a bad offer costs no connection.
    if (auto offer = offer_header(options.protocols); !offer) {
        co_return std::unexpected(offer.error());
    }
    // Two statements, not a conditional: GCC 12 loses a reference count when a co_await sits
    // inside the conditional operator.
    std::expected<std::shared_ptr<Impl>, Error> impl;
    if (target->tls) {
        impl = co_await open_tls(std::move(*target), std::move(options));
    } else {
        impl = co_await open_plain(std::move(*target), std::move(options));
    }
    if (!impl) co_return std::unexpected(impl.error());
    co_return std::make_unique<Connection>(std::move(*impl));
}

Connection::Connection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Connection::~Connection() {
    // The read loop holds its own reference, so releasing ours would not end it.
    impl_->abort();
}

const std::optional<std::string>& Connection::subprotocol() const {
    return impl_->subprotocol;
}

Task<std::expected<std::optional<Message>, Error>> Connection::receive() {
    auto next = co_await net::receive(impl_->incoming);
    // The reader drops its sender after its last item, so a call after that item, even an error,
    // yields nothing.
    if (!next) co_return std::optional<Message>();
    co_return std::move(*next);
}

Task<std::expected<void, Error>> Connection::send(Message message) {
    return impl_->send(std::move(message));
}

Task<std::expected<void, Error>> Connection::close() {
    return impl_->close();
}

}  // namespace net::ws
