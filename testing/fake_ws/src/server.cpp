/*
 * Runs a WebSocket server for tests, over plain TCP or TLS, that records what clients send and
 * answers through a replaceable script. A connection goes from serve, which sets up the stream, to
 * session, which reads the upgrade request, picks a subprotocol, accepts, and then loops over
 * incoming messages. The test's side and the sessions meet in Impl: the script is guarded by a
 * mutex, and the record sits in an Observed value that tests can copy or wait on.
 */
#include "testing/fake_ws/server.h"

#include <mutex>
#include <sstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "testing/loopback/service.h"

namespace fake_ws {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using Task = asio::awaitable<void>;

namespace {

// Splits a comma-separated header value and trims blanks and tabs. Items with nothing left are
// skipped, so "a, ,b" gives "a" and "b".
std::vector<std::string> offered(const std::string& header) {
    std::vector<std::string> out;
    std::stringstream in(header);
    std::string item;
    while (std::getline(in, item, ',')) {
        const auto start = item.find_first_not_of(" \t");
        const auto end = item.find_last_not_of(" \t");
        if (start != std::string::npos) out.push_back(item.substr(start, end - start + 1));
    }
    return out;
}

}  // namespace

struct Server::Impl {
    explicit Impl(Options o) : options(std::move(o)), service(options.tls) {}

    // Owns the stream for the whole connection, while session only borrows it. Being a template,
    // session runs the same code over TLS and plain sockets.
    Task serve(tcp::socket socket) {
        if (service.tls()) {
            websocket::stream<asio::ssl::stream<tcp::socket>> ws(std::move(socket), *service.tls());
            boost::system::error_code ec;
            co_await ws.next_layer().async_handshake(asio::ssl::stream_base::server,
                                                     asio::redirect_error(asio::use_awaitable, ec));
            if (!ec) co_await session(ws);
        } else {
            websocket::stream<tcp::socket> ws(std::move(socket));
            co_await session(ws);
        }
        // Reached after a failed TLS handshake too, so ended can be larger than the number of
        // recorded handshakes.
        recorded.update([](Record& r) { ++r.ended; });
    }

    // A forced subprotocol wins even when the client offered none. Otherwise the client's order
    // decides: an offer of "a, b" against known names {b, a} picks "a". No match means the
    // response names no subprotocol.
    std::optional<std::string> choose(const std::optional<std::string>& header) const {
        if (options.force_subprotocol) return options.force_subprotocol;
        if (!header) return std::nullopt;
        for (const auto& name : offered(*header)) {
            for (const auto& known : options.subprotocols) {
                if (name == known) return name;
            }
        }
        return std::nullopt;
    }

    template <class Ws>
    Task session(Ws& ws) {
        boost::system::error_code ec;
        // Errors land in ec instead of being thrown, and the next awaited operation overwrites it,
        // so ec has to be checked before going on.
        auto token = asio::redirect_error(asio::use_awaitable, ec);
        beast::flat_buffer buffer;
        beast::http::request<beast::http::string_body> upgrade;
        // The upgrade request is read by hand, not by the WebSocket stream, so that its target and
        // headers can be recorded and used to choose the subprotocol before accepting.
        co_await beast::http::async_read(ws.next_layer(), buffer, upgrade, token);
        if (ec) co_return;
        Handshake seen{std::string(upgrade.target())};
        if (auto it = upgrade.find(beast::http::field::sec_websocket_protocol); it != upgrade.end()) {
            seen.protocols = std::string(it->value());
        }
        if (auto it = upgrade.find(beast::http::field::host); it != upgrade.end()) {
            seen.host = std::string(it->value());
        }
        // Recorded before the accept, so a client that has its handshake response is already in
        // the record.
        recorded.update([&](Record& r) { r.handshakes.push_back(seen); });
        const auto chosen = choose(seen.protocols);
        // Must be set before async_accept, which builds and sends the response. The lambda holds
        // its own copy of chosen.
        ws.set_option(websocket::stream_base::decorator([chosen](websocket::response_type& res) {
            if (chosen) res.set(beast::http::field::sec_websocket_protocol, *chosen);
        }));
        co_await ws.async_accept(upgrade, token);
        if (ec) co_return;
        // Runs from inside the reads below. Close frames are left out here because the read loop
        // records them, which keeps them from being counted twice.
        ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            if (kind == websocket::frame_type::close) return;
            const auto frame_kind =
                kind == websocket::frame_type::ping ? Frame::Kind::Ping : Frame::Kind::Pong;
            recorded.update(
                [&](Record& r) { r.received.push_back({frame_kind, std::string(payload)}); });
        });
        while (true) {
            beast::flat_buffer message;
            co_await ws.async_read(message, token);
            // Only a proper closing handshake gives this error. A connection that is simply cut
            // ends the session without a Close entry.
            if (ec == websocket::error::closed) {
                recorded.update([](Record& r) { r.received.push_back({Frame::Kind::Close}); });
            }
            if (ec) co_return;
            const Frame frame{ws.got_text() ? Frame::Kind::Text : Frame::Kind::Binary,
                              beast::buffers_to_string(message.data())};
            recorded.update([&](Record& r) { r.received.push_back(frame); });
            Script current;
            {
                // Copying under the lock lets the script run unlocked, so it may itself call
                // Server::script, and the mutex is not held across a co_await. A new script takes
                // effect from the next message.
                std::lock_guard lock(script_mutex);
                current = script;
            }
            // Without a script the server echoes the message back.
            const std::vector<Frame> answers =
                current ? current(frame) : std::vector<Frame>{frame};
            for (const auto& answer : answers) {
                switch (answer.kind) {
                    case Frame::Kind::Text:
                    case Frame::Kind::Binary:
                        // The text flag stays set on the stream, so it is chosen again before each
                        // data write.
                        ws.text(answer.kind == Frame::Kind::Text);
                        co_await ws.async_write(asio::buffer(answer.data), token);
                        break;
                    case Frame::Kind::Ping:
                        co_await ws.async_ping(websocket::ping_data(answer.data), token);
                        break;
                    case Frame::Kind::Pong:
                        co_await ws.async_pong(websocket::ping_data(answer.data), token);
                        break;
                    case Frame::Kind::Close:
                        co_await ws.async_close(websocket::close_code::normal, token);
                        // A Close answer ends the session, and answers listed after it are not
                        // sent.
                        co_return;
                }
                if (ec) co_return;
            }
        }
    }

    // Declared ahead of service, whose constructor reads options.tls, since members are
    // initialised in declaration order.
    Options options;
    std::mutex script_mutex;
    Script script;
    loopback::Observed<Record> recorded;
    loopback::Service service;  // last, so that it stops first
};

Server::Server(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
    // The raw pointer stays valid because Impl lives on the heap and owns the service that calls
    // this lambda.
    impl_->service.start([impl = impl_.get()](tcp::socket s) { return impl->serve(std::move(s)); },
                         impl_->options.silent);
}

Server::~Server() = default;

void Server::script(Script script) {
    std::lock_guard lock(impl_->script_mutex);
    impl_->script = std::move(script);
}

std::uint16_t Server::port() const { return impl_->service.port(); }

std::string Server::url(std::string_view path) const {
    return impl_->service.url("ws", "wss", path);
}

Record Server::record() const { return impl_->recorded.snapshot(); }

bool Server::wait_for(const std::function<bool(const Record&)>& done,
                      std::chrono::milliseconds bound) const {
    return impl_->recorded.wait_for(done, bound);
}

}  // namespace fake_ws
