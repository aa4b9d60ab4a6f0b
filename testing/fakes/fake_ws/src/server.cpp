/*
 * Serves websocket clients on loopback, one session coroutine per connection: an optional TLS
 * handshake, the HTTP request, then either one plain HTTP answer or a loop that reads a message,
 * records it, runs the script and queues the answers. Outgoing frames pass through a queue in each
 * peer, so scripted answers and frames pushed by the test never overlap on the wire. The peers are
 * touched on the service's thread only, and calls from other threads are posted there. The script
 * and HTTP handler are guarded by a mutex because the test may replace them at any time.
 */
#include "testing/fakes/fake_ws/src/server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>

#include "testing/support/loopback/src/service.h"

namespace fake_ws {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using Task = asio::awaitable<void>;

namespace {

// Splits a comma-separated header value, trims blanks and tabs, and skips empty items: "v2, ,v1 "
// gives "v2" and "v1".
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

// One open connection, used on the service's thread only.
struct Peer {
    virtual ~Peer() = default;
    // Queues `frame` behind what is being sent.
    virtual void send(Frame frame) = 0;
    // Closes the TCP connection under the websocket.
    virtual void drop() = 0;
    // Tested by the session between messages only, so clearing it does not interrupt a read
    // already waiting.
    bool reading = true;
    // Lets the session tell a close the client began from the client's reply to the server's own.
    bool close_sent = false;  // by the server
};

// Holds the stream, plain or TLS, with its queue of outgoing frames. It is owned through shared
// pointers because the session and a running write_all() each need it alive while suspended.
template <class Ws>
struct StreamPeer final : Peer, std::enable_shared_from_this<StreamPeer<Ws>> {
    template <class... A>
    explicit StreamPeer(tcp::socket socket, A&... tls)
        : ws(std::move(socket), tls...), idle(ws.get_executor()) {}

    // A websocket stream allows one write at a time, so `writing` keeps a second write_all() from
    // starting; the running one picks up the new frame. No lock is needed on the single thread.
    void send(Frame frame) override {
        outbox.push_back(std::move(frame));
        if (writing) return;
        writing = true;
        asio::co_spawn(ws.get_executor(), write_all(this->shared_from_this()), asio::detached);
    }

    // Closing the socket makes a pending read or write fail, which ends the session. A session
    // that has stopped reading has no read to fail, so its timer is cancelled instead.
    void drop() override {
        boost::system::error_code ignored;
        beast::get_lowest_layer(ws).close(ignored);
        idle.cancel();
    }

    // Taking `self` by value keeps the peer alive until the queue is empty, even if its session
    // has ended meanwhile.
    static Task write_all(std::shared_ptr<StreamPeer> self) {
        boost::system::error_code ec;
        auto token = asio::redirect_error(asio::use_awaitable, ec);
        while (!self->outbox.empty() && !ec) {
            // Moved into a local because the write refers to the frame's bytes until it completes,
            // while send() may change the queue.
            Frame frame = std::move(self->outbox.front());
            self->outbox.pop_front();
            auto& ws = self->ws;
            switch (frame.kind) {
                case Frame::Kind::Text:
                case Frame::Kind::Binary:
                    ws.text(frame.kind == Frame::Kind::Text);
                    co_await ws.async_write(asio::buffer(frame.data), token);
                    break;
                // Control frames carry at most 125 bytes, which is also the capacity of ping_data.
                case Frame::Kind::Ping:
                    co_await ws.async_ping(websocket::ping_data(frame.data), token);
                    break;
                case Frame::Kind::Pong:
                    co_await ws.async_pong(websocket::ping_data(frame.data), token);
                    break;
                case Frame::Kind::Close:
                    // Set before the wait, since the session may see the closed connection while
                    // this is suspended. The frame's data is not used: the code sent is the normal
                    // one. Frames still queued are discarded, as no data may follow a close.
                    self->close_sent = true;
                    co_await ws.async_close(websocket::close_code::normal, token);
                    self->outbox.clear();
                    break;
            }
        }
        // Nothing suspends between the loop's last test and this point, so no frame can be queued
        // unnoticed before `writing` is cleared.
        if (ec) self->outbox.clear();
        self->writing = false;
    }

    Ws ws;
    asio::steady_timer idle;  // what a connection that stopped reading waits on
    std::deque<Frame> outbox;
    bool writing = false;
};

}  // namespace

struct Server::Impl {
    // The service is built from `options.tls`, so `options` has to stay declared ahead of it.
    explicit Impl(Options o) : options(std::move(o)), service(options.tls) {}

    Task serve(tcp::socket socket) {
        if (service.tls()) {
            using Ws = websocket::stream<asio::ssl::stream<tcp::socket>>;
            auto peer = std::make_shared<StreamPeer<Ws>>(std::move(socket), *service.tls());
            boost::system::error_code ec;
            co_await peer->ws.next_layer().async_handshake(
                asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
            if (!ec) co_await session(peer);
        } else {
            auto peer =
                std::make_shared<StreamPeer<websocket::stream<tcp::socket>>>(std::move(socket));
            co_await session(peer);
        }
        // Counts each connection that gets here, including failed TLS handshakes and plain HTTP
        // requests, so it can exceed the number of recorded handshakes.
        recorded.update([](Record& r) { ++r.ended; });
    }

    // The client's order decides among the names known here: "v2, v1" against known v1 and v2
    // gives "v2". A forced name wins even when the client offered none, and without a match no
    // subprotocol is named.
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

    template <class P>
    Task session(std::shared_ptr<P> peer) {
        auto& ws = peer->ws;
        boost::system::error_code ec;
        auto token = asio::redirect_error(asio::use_awaitable, ec);
        beast::flat_buffer buffer;
        beast::http::request<beast::http::string_body> upgrade;
        // The request is read here rather than by the websocket stream, so that it can be recorded
        // and plain HTTP told apart on the same port.
        co_await beast::http::async_read(ws.next_layer(), buffer, upgrade, token);
        if (ec) co_return;
        if (!websocket::is_upgrade(upgrade)) {
            co_await answer_http(ws.next_layer(), upgrade);
            co_return;
        }
        Handshake seen{std::string(upgrade.target())};
        if (auto it = upgrade.find(beast::http::field::sec_websocket_protocol);
            it != upgrade.end()) {
            seen.protocols = std::string(it->value());
        }
        if (auto it = upgrade.find(beast::http::field::host); it != upgrade.end()) {
            seen.host = std::string(it->value());
        }
        std::size_t number = 0;
        // The number is the list's size before the push, taken in the same update, so it is also
        // the index into `handshakes`. It is used up even if the accept below fails.
        recorded.update([&](Record& r) {
            number = r.handshakes.size();
            r.handshakes.push_back(seen);
        });
        const auto chosen = choose(seen.protocols);
        // The stream keeps the decorator and runs it while building the response, so `chosen` is
        // captured by value.
        ws.set_option(websocket::stream_base::decorator([chosen](websocket::response_type& res) {
            if (chosen) res.set(beast::http::field::sec_websocket_protocol, *chosen);
        }));
        co_await ws.async_accept(upgrade, token);
        if (ec) co_return;
        // Listed only once the handshake is done, so that push() cannot write to a stream that is
        // not open yet.
        peers[number] = peer;
        // Removes the entry on every way out of the session, including the destruction of a
        // suspended coroutine. The map must therefore outlive the service, as the member order
        // ensures.
        struct Unlist {
            Impl& impl;
            std::size_t number;
            ~Unlist() { impl.peers.erase(number); }
        } unlist{*this, number};
        // The stream calls this from within a read, where it also answers pings by itself. A close
        // is skipped here because the loop below records it from the read's error.
        ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            if (kind == websocket::frame_type::close) return;
            const auto frame_kind =
                kind == websocket::frame_type::ping ? Frame::Kind::Ping : Frame::Kind::Pong;
            recorded.update([&](Record& r) {
                r.received.push_back({frame_kind, std::string(payload)});
            });
        });
        while (peer->reading) {
            beast::flat_buffer message;
            co_await ws.async_read(message, token);
            // This error means that a close handshake took place; a connection that was merely cut
            // gives another error and adds no Close to the record.
            if (ec == websocket::error::closed && !peer->close_sent) {
                recorded.update([](Record& r) { r.received.push_back({Frame::Kind::Close}); });
            }
            if (ec) co_return;
            const Frame frame{ws.got_text() ? Frame::Kind::Text : Frame::Kind::Binary,
                              beast::buffers_to_string(message.data())};
            recorded.update([&](Record& r) { r.received.push_back(frame); });
            ConnectionScript current;
            {
                // The script is copied and then called without the lock, so it may itself replace
                // the script without deadlocking.
                std::lock_guard lock(script_mutex);
                current = script;
            }
            // Without a script each message is echoed. The script runs on the service's thread, so
            // other connections wait until it returns.
            const std::vector<Frame> answers =
                current ? current(number, frame) : std::vector<Frame>{frame};
            for (const auto& answer : answers) peer->send(answer);
        }
        // Holds the connection, unread, until it is dropped or the server goes.
        peer->idle.expires_at(asio::steady_timer::time_point::max());
        // With no read pending, pings go unanswered and the client's close goes unnoticed.
        // Cancelling the timer in drop() lets the session finish.
        co_await peer->idle.async_wait(token);
    }

    // One plain HTTP request answered through the handler, then the connection closes.
    template <class Stream>
    Task answer_http(Stream& stream,
                     const beast::http::request<beast::http::string_body>& request) {
        // Copied under the lock and called outside it, as the script is.
        HttpHandler current;
        {
            std::lock_guard lock(script_mutex);
            current = http;
        }
        std::optional<std::string> content_type;
        if (auto it = request.find(beast::http::field::content_type); it != request.end()) {
            content_type = std::string(it->value());
        }
        const HttpReply reply = current
                                    ? current(HttpRequest{std::string(request.method_string()),
                                                          std::string(request.target()),
                                                          request.body(), std::move(content_type)})
                                    : HttpReply{404, "text/plain", "not found"};
        beast::http::response<beast::http::string_body> response{
            static_cast<beast::http::status>(reply.status), request.version()};
        response.set(beast::http::field::content_type, reply.content_type);
        response.keep_alive(false);
        response.body() = reply.body;
        // Sets the content length from the body, so it has to come after the body is assigned.
        response.prepare_payload();
        boost::system::error_code ec;
        co_await beast::http::async_write(stream, response,
                                          asio::redirect_error(asio::use_awaitable, ec));
        beast::get_lowest_layer(stream).shutdown(tcp::socket::shutdown_send, ec);
    }

    // Runs `fn` on the service's thread: at once when called there.
    void on_service(std::function<void()> fn) {
        // Running at once lets a script's call to stop_reading() act before the session tests the
        // flag again. From another thread the work is only queued, so the caller may return before
        // it is done.
        if (service.io().get_executor().running_in_this_thread()) {
            fn();
        } else {
            asio::post(service.io(), std::move(fn));
        }
    }

    Options options;
    std::mutex script_mutex;
    ConnectionScript script;
    HttpHandler http;  // under script_mutex too
    loopback::Observed<Record> recorded;
    // By number; on the service's thread only. The sessions own their peers, so that nothing
    // here outlives the service's context.
    std::map<std::size_t, std::weak_ptr<Peer>> peers;
    loopback::Service service;  // last, so that it stops first
};

Server::Server(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
    impl_->service.start([impl = impl_.get()](tcp::socket s) { return impl->serve(std::move(s)); },
                         impl_->options.silent);
}

Server::~Server() = default;

void Server::script(Script script) {
    script_connections(
        [script = std::move(script)](std::size_t, const Frame& frame) { return script(frame); });
}

// Applies from the next message on, for open connections too; an empty function brings back the
// echo.
void Server::script_connections(ConnectionScript script) {
    std::lock_guard lock(impl_->script_mutex);
    impl_->script = std::move(script);
}

void Server::serve_http(HttpHandler handler) {
    std::lock_guard lock(impl_->script_mutex);
    impl_->http = std::move(handler);
}

void Server::send(std::size_t connection, Frame frame, std::chrono::milliseconds delay) {
    auto* impl = impl_.get();
    // The connection is looked up at delivery, so a frame for one that has ended by then is
    // dropped quietly.
    auto deliver = [impl, connection, frame = std::move(frame)] {
        auto it = impl->peers.find(connection);
        if (it == impl->peers.end()) return;
        if (auto peer = it->second.lock()) peer->send(frame);
    };
    if (delay.count() <= 0) {
        impl->on_service(std::move(deliver));
        return;
    }
    auto timer = std::make_shared<asio::steady_timer>(impl->service.io(), delay);
    // The handler holds the timer, which would otherwise be destroyed on return and its wait
    // cancelled.
    timer->async_wait([timer, deliver](const boost::system::error_code& ec) {
        if (!ec) deliver();
    });
}

void Server::push(Frame frame) {
    auto* impl = impl_.get();
    impl->on_service([impl, frame = std::move(frame)] {
        for (auto& [number, weak] : impl->peers) {
            if (auto peer = weak.lock()) peer->send(frame);
        }
    });
}

// Sessions remove themselves from the map later, when their failed operations complete, so the map
// does not change during this loop.
void Server::drop() {
    auto* impl = impl_.get();
    impl->on_service([impl] {
        for (auto& [number, weak] : impl->peers) {
            if (auto peer = weak.lock()) peer->drop();
        }
    });
}

// Affects the connections open when this runs; later ones read as usual.
void Server::stop_reading() {
    auto* impl = impl_.get();
    impl->on_service([impl] {
        for (auto& [number, weak] : impl->peers) {
            if (auto peer = weak.lock()) peer->reading = false;
        }
    });
}

std::uint16_t Server::port() const {
    return impl_->service.port();
}

std::string Server::url(std::string_view path) const {
    return impl_->service.url("ws", "wss", path);
}

Record Server::record() const {
    return impl_->recorded.snapshot();
}

bool Server::wait_for(const std::function<bool(const Record&)>& done,
                      std::chrono::milliseconds bound) const {
    return impl_->recorded.wait_for(done, bound);
}

}  // namespace fake_ws
