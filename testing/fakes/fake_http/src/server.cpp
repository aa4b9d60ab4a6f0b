/*
 * Serves HTTP or HTTPS on a loopback port and answers through a handler that the test may replace
 * at any time. The loopback service hands over each connection as a socket; it goes through a TLS
 * handshake if TLS is set up, and then one request is read, recorded and answered. The handler has
 * its own mutex and the record of requests its own wrapper, since tests use both while connections
 * are being served. A connection carries a single exchange and ends with it.
 */
#include "testing/fakes/fake_http/src/server.h"

#include <strings.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <mutex>

#include "testing/support/loopback/src/service.h"

namespace fake_http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using asio::ip::tcp;
using Task = asio::awaitable<void>;

// Names are compared without regard to case, as HTTP requires, and the first match wins. Comparing
// lengths first keeps "Host" from matching "Hostname". An absent header gives nullopt, unlike one
// that is present but empty.
std::optional<std::string> Request::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0) return v;
    }
    return std::nullopt;
}

struct Server::Impl {
    // The service reads the options from the member, as the parameter has been moved from by then.
    // This needs the options to be declared before the service.
    explicit Impl(Options o) : options(std::move(o)), service(options.tls) {}

    // The coroutine owns the socket, or the TLS stream it is moved into, so the reference passed
    // to the exchange stays valid until that has finished.
    Task serve(tcp::socket socket) {
        if (!service.tls()) co_return co_await exchange(socket);
        asio::ssl::stream<tcp::socket> stream(std::move(socket), *service.tls());
        boost::system::error_code ec;
        // A client that rejects the certificate makes the handshake fail. The connection then ends
        // quietly, and no request is recorded.
        co_await stream.async_handshake(asio::ssl::stream_base::server,
                                        asio::redirect_error(asio::use_awaitable, ec));
        if (!ec) co_await exchange(stream);
    }

    template <class Stream>
    Task exchange(Stream& stream) {
        boost::system::error_code ec;
        // With this token a failed operation sets the error code instead of throwing out of the
        // coroutine.
        auto token = asio::redirect_error(asio::use_awaitable, ec);
        beast::flat_buffer buffer;
        bhttp::request<bhttp::string_body> in;
        co_await bhttp::async_read(stream, buffer, in, token);
        if (ec) co_return;
        Request seen{std::string(in.method_string()), std::string(in.target()), {}, in.body()};
        for (const auto& field : in) {
            seen.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        // Recorded before the handler runs, so a client that has its answer can rely on the
        // request being listed.
        recorded.update([&](std::vector<Request>& all) { all.push_back(seen); });

        std::function<Response(const Request&)> current;
        {
            // The handler is copied under the lock and called outside it. It may therefore call
            // Server::handle itself, and a slow one doesn't hold up other users of the lock.
            std::lock_guard lock(handler_mutex);
            current = handler;
        }
        const Response answer = current ? current(seen) : Response{404, {}, "not found"};
        // Raw bytes go out exactly as given, without a status line or headers, which lets a test
        // send malformed answers.
        if (answer.raw) {
            co_await asio::async_write(stream, asio::buffer(*answer.raw), token);
            co_return;
        }
        bhttp::response<bhttp::string_body> out{static_cast<bhttp::status>(answer.status),
                                                in.version()};
        // Inserting, unlike setting, keeps repeated names: two Set-Cookie headers both go out.
        for (const auto& [name, value] : answer.headers) out.insert(name, value);
        out.keep_alive(false);
        // Statuses 204 and 304 have no body in HTTP, so a body given with them is left out.
        // Otherwise the body is sent in chunks, or with a Content-Length that prepare_payload()
        // works out.
        if (answer.status != 304 && answer.status != 204) {
            out.body() = answer.body;
            if (answer.chunked) {
                out.chunked(true);
            } else {
                out.prepare_payload();
            }
        }
        co_await bhttp::async_write(stream, out, token);
    }

    Options options;
    std::mutex handler_mutex;
    std::function<Response(const Request&)> handler;
    loopback::Observed<std::vector<Request>> recorded;
    loopback::Service service;  // last, so that it stops first
};

Server::Server(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
    // The callback holds a plain pointer to the implementation, which stays valid because the
    // service is destroyed before the other members. A request that arrives before a handler is
    // set gets the 404.
    impl_->service.start([impl = impl_.get()](tcp::socket s) { return impl->serve(std::move(s)); },
                         impl_->options.silent);
}

// Defined here, where the implementation type is complete, as the unique_ptr needs for deleting
// it.
Server::~Server() = default;

void Server::handle(std::function<Response(const Request&)> handler) {
    // Replaces the handler for later requests; one that has already taken its copy finishes with
    // the old handler.
    std::lock_guard lock(impl_->handler_mutex);
    impl_->handler = std::move(handler);
}

std::uint16_t Server::port() const {
    return impl_->service.port();
}

std::string Server::url(std::string_view path) const {
    return impl_->service.url("http", "https", path);
}

std::vector<Request> Server::requests() const {
    return impl_->recorded.snapshot();
}

}  // namespace fake_http
