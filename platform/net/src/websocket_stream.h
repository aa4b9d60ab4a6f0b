// Inside the websocket client: the connection over one stream type, plain TCP or TLS, so that
// each is compiled in a file of its own. Included by the websocket sources only.
#pragma once

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/net/src/channel.h"
#include "platform/net/src/channel_await.h"
#include "platform/net/src/ip_address.h"
#include "platform/net/src/socks5_connect.h"
#include "platform/net/src/tls.h"
#include "platform/net/src/websocket.h"

namespace net::ws {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Incoming = std::expected<std::optional<Message>, Error>;

// The parts of a websocket URL that the connect needs.
struct Target {
    bool tls = false;
    std::string host;         // without brackets, for resolving, SOCKS5 and TLS
    std::string host_header;  // as the Host header carries it
    std::uint16_t port = 0;
    std::string resource;  // path and query
};

// What the public type needs of either stream.
struct Connection::Impl {
    explicit Impl(std::pair<Sender<Incoming>, Receiver<Incoming>> channel)
        : to_reader(std::move(channel.first)), incoming(std::move(channel.second)) {}
    virtual ~Impl() = default;
    virtual Task<std::expected<void, Error>> send(Message message) = 0;
    virtual Task<std::expected<void, Error>> close() = 0;
    // Ends the connection at once; safe from any thread.
    virtual void abort() = 0;

    std::optional<std::string> subprotocol;
    std::optional<Sender<Incoming>> to_reader;  // dropped when the reader ends
    Receiver<Incoming> incoming;
};

inline Error io_error(const boost::system::error_code& ec) {
    return Error{Error::Kind::Io, ec.message()};
}

// The server's subprotocol header, when it is there and readable.
std::optional<std::string> chosen_subprotocol(const websocket::response_type& response);
// Checks the server's choice against the offer.
std::expected<void, Error> check_subprotocol(const std::vector<std::string>& offered,
                                             const std::optional<std::string>& chosen);
// The header value offering `protocols`, or the error when it cannot be sent.
std::expected<std::string, Error> offer_header(const std::vector<std::string>& protocols);

template <class Ws>
class StreamConnection final : public Connection::Impl,
                               public std::enable_shared_from_this<StreamConnection<Ws>> {
public:
    // `tls_context` is null for plain TCP.
    StreamConnection(asio::strand<asio::any_io_executor> strand,
                     std::shared_ptr<asio::ssl::context> tls_context)
        : Impl(make_channel<Incoming>()),
          strand_(strand),
          tls_context_(std::move(tls_context)),
          ws_(make_stream(strand, tls_context_.get())),
          resolver_(strand),
          deadline_(strand) {}

    // Runs on the strand, like every operation on the stream.
    Task<std::expected<void, Error>> open(Target target, ConnectOptions options) {
        auto self = this->shared_from_this();
        deadline_.expires_after(options.timeout);
        deadline_.async_wait([self](const boost::system::error_code& ec) {
            if (ec) return;
            self->timed_out_ = true;
            self->resolver_.cancel();
            beast::get_lowest_layer(self->ws_).close();
        });
        auto result = co_await open_steps(std::move(target), std::move(options));
        deadline_.cancel();
        if (!result && timed_out_) {
            co_return std::unexpected(Error{Error::Kind::Timeout, "connection timeout"});
        }
        if (result) net::spawn(strand_, read_loop(self));
        co_return result;
    }

    Task<std::expected<void, Error>> send(Message message) override {
        return on_strand(send_on_strand(this->shared_from_this(), std::move(message)));
    }

    Task<std::expected<void, Error>> close() override {
        return on_strand(close_on_strand(this->shared_from_this()));
    }

    // Runs `step` on the strand for a caller on another executor and waits for it. A caller
    // that is cancelled meanwhile drops the connection, which ends the step at once. Its
    // cancellation is never handed to the spawned task: that handler, in the Boost in use, posts a
    // pointer into itself to the strand, and it dangles when the task ends first.
    template <class T>
    Task<T> on_strand(Task<T> step) {
        auto self = this->shared_from_this();
        asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        asio::cancellation_slot slot = state.slot();
        if (slot.is_connected()) slot.assign([self](asio::cancellation_type) { self->abort(); });
        auto result = co_await asio::co_spawn(
            strand_, std::move(step),
            asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
        if (slot.is_connected()) slot.clear();
        co_return result;
    }

    void abort() override {
        asio::post(strand_, [self = this->shared_from_this()] {
            self->deadline_.cancel();
            self->resolver_.cancel();
            beast::get_lowest_layer(self->ws_).close();
        });
    }

private:
    static constexpr bool kTls = !std::is_same_v<typename Ws::next_layer_type, beast::tcp_stream>;

    static Ws make_stream(const asio::strand<asio::any_io_executor>& strand,
                          asio::ssl::context* tls_context) {
        if constexpr (kTls) {
            return Ws(strand, *tls_context);
        } else {
            return Ws(strand);
        }
    }

    Task<std::expected<void, Error>> open_steps(Target target, ConnectOptions options) {
        boost::system::error_code ec;
        auto token = asio::redirect_error(asio::use_awaitable, ec);
        auto& tcp = beast::get_lowest_layer(ws_);

        // Only the proxy's own address is resolved here; the server's name goes to the proxy.
        const std::string& dial_host = options.proxy ? options.proxy->host : target.host;
        const std::uint16_t dial_port = options.proxy ? options.proxy->port : target.port;
        std::vector<asio::ip::tcp::endpoint> endpoints;
        if (auto ip = parse_ip_address(dial_host)) {
            endpoints.emplace_back(asio::ip::make_address(ip->to_string()), dial_port);
        } else {
            auto results =
                co_await resolver_.async_resolve(dial_host, std::to_string(dial_port), token);
            if (ec) co_return std::unexpected(io_error(ec));
            for (const auto& entry : results) endpoints.push_back(entry.endpoint());
        }
        if (endpoints.empty()) {
            co_return std::unexpected(Error{Error::Kind::Io, "could not resolve to any address"});
        }
        co_await tcp.async_connect(endpoints, token);
        if (ec) co_return std::unexpected(io_error(ec));

        if (options.proxy) {
            auto tunnel = co_await socks5::handshake(tcp.socket(), target.host, target.port);
            if (!tunnel) {
                co_return std::unexpected(
                    Error{Error::Kind::Socks5, tunnel.error().what(), tunnel.error()});
            }
        }

        if constexpr (kTls) {
            auto& tls_stream = ws_.next_layer();
            if (auto named = tls::expect_server(tls_stream.native_handle(), target.host); !named) {
                co_return std::unexpected(Error{Error::Kind::Tls, named.error().what()});
            }
            co_await tls_stream.async_handshake(asio::ssl::stream_base::client, token);
            if (ec) {
                co_return std::unexpected(
                    Error{Error::Kind::Tls,
                          tls::handshake_failure(tls_stream.native_handle(),
                                                 "TLS handshake failed: " + ec.message())});
            }
        }

        auto offer = offer_header(options.protocols);
        if (!offer) co_return std::unexpected(offer.error());
        ws_.set_option(websocket::stream_base::decorator(
            [value = std::move(*offer)](websocket::request_type& request) {
                if (!value.empty()) request.set(beast::http::field::sec_websocket_protocol, value);
            }));
        // The opening handshake is bounded by the connect's own deadline, the closing one by a
        // limit of the same length set once open. The sessions above keep their own keep-alive,
        // so the stream sends no pings of its own.
        websocket::stream_base::timeout limits{};
        limits.handshake_timeout = websocket::stream_base::none();
        limits.idle_timeout = websocket::stream_base::none();
        limits.keep_alive_pings = false;
        ws_.set_option(limits);
        websocket::response_type response;
        co_await ws_.async_handshake(response, target.host_header, target.resource, token);
        if (ec) {
            co_return std::unexpected(
                Error{Error::Kind::Handshake, "websocket handshake failed: " + ec.message()});
        }
        limits.handshake_timeout = options.timeout;
        ws_.set_option(limits);
        subprotocol = chosen_subprotocol(response);
        if (auto allowed = check_subprotocol(options.protocols, subprotocol); !allowed) {
            co_return std::unexpected(allowed.error());
        }
        co_return std::expected<void, Error>{};
    }

    // Hands every message to the receiver until the connection ends, then ends the channel.
    static Task<void> read_loop(std::shared_ptr<StreamConnection> self) {
        // The callback lives in the stream, inside the connection, so the raw pointer is valid
        // whenever it runs; a close after the reader ended finds no sender and reports nothing.
        StreamConnection* raw = self.get();
        self->ws_.control_callback([raw](websocket::frame_type kind, beast::string_view payload) {
            if (!raw->to_reader) return;
            base::Bytes data(payload.begin(), payload.end());
            if (kind == websocket::frame_type::ping) raw->to_reader->send(Ping{std::move(data)});
            if (kind == websocket::frame_type::pong) raw->to_reader->send(Pong{std::move(data)});
        });
        beast::flat_buffer buffer;
        while (true) {
            boost::system::error_code ec;
            co_await self->ws_.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
            // A close handshake, or a stream that simply ended, is an orderly end; so is the read
            // that our own close ends (whether the close went well, close() itself tells).
            if (ec == websocket::error::closed || ec == asio::error::eof ||
                ec == asio::ssl::error::stream_truncated ||
                (ec == asio::error::operation_aborted && self->close_sent_)) {
                self->to_reader->send(Incoming(std::nullopt));
                break;
            }
            // The closing handshake's limit ran out: the server never answered our close.
            if (ec == beast::error::timeout && self->close_sent_) {
                self->to_reader->send(
                    std::unexpected(Error{Error::Kind::Timeout, "connection timeout"}));
                break;
            }
            if (ec) {
                self->to_reader->send(std::unexpected(io_error(ec)));
                break;
            }
            const auto* bytes = static_cast<const std::uint8_t*>(buffer.cdata().data());
            if (self->ws_.got_text()) {
                self->to_reader->send(Text{std::string(bytes, bytes + buffer.size())});
            } else {
                self->to_reader->send(Binary{base::Bytes(bytes, bytes + buffer.size())});
            }
            buffer.consume(buffer.size());
        }
        self->to_reader.reset();
    }

    static Task<std::expected<void, Error>> send_on_strand(std::shared_ptr<StreamConnection> self,
                                                           Message message) {
        // Flattened before the first suspension: the frame then holds plain values only.
        const std::size_t kind = message.index();
        std::string payload;
        if (auto* text = std::get_if<Text>(&message)) {
            payload = std::move(text->data);
        } else {
            std::visit(
                [&payload](const auto& m) {
                    if constexpr (!std::is_same_v<std::decay_t<decltype(m)>, Text>) {
                        payload.assign(m.data.begin(), m.data.end());
                    }
                },
                message);
        }
        constexpr std::size_t kText = 0, kBinary = 1, kPing = 2;
        if (kind != kText && kind != kBinary &&
            payload.size() > websocket::ping_data::static_capacity) {
            co_return std::unexpected(
                Error{Error::Kind::Protocol, "a control frame carries at most 125 bytes"});
        }
        boost::system::error_code ec;
        auto token = asio::redirect_error(asio::use_awaitable, ec);
        auto& ws = self->ws_;
        if (kind == kText || kind == kBinary) {
            ws.text(kind == kText);
            co_await ws.async_write(asio::buffer(payload), token);
        } else if (kind == kPing) {
            co_await ws.async_ping(websocket::ping_data(payload), token);
        } else {
            co_await ws.async_pong(websocket::ping_data(payload), token);
        }
        if (ec) co_return std::unexpected(io_error(ec));
        co_return std::expected<void, Error>{};
    }

    static Task<std::expected<void, Error>> close_on_strand(
        std::shared_ptr<StreamConnection> self) {
        self->close_sent_ = true;
        boost::system::error_code ec;
        co_await self->ws_.async_close(websocket::close_code::none,
                                       asio::redirect_error(asio::use_awaitable, ec));
        if (ec && ec != websocket::error::closed) co_return std::unexpected(io_error(ec));
        co_return std::expected<void, Error>{};
    }

    asio::strand<asio::any_io_executor> strand_;
    std::shared_ptr<asio::ssl::context> tls_context_;  // outlives the stream that uses it
    Ws ws_;
    asio::ip::tcp::resolver resolver_;
    asio::steady_timer deadline_;
    bool timed_out_ = false;
    bool close_sent_ = false;
};

// Connects over plain TCP, or over TLS; each in its own source file.
Task<std::expected<std::shared_ptr<Connection::Impl>, Error>> open_plain(Target target,
                                                                         ConnectOptions options);
Task<std::expected<std::shared_ptr<Connection::Impl>, Error>> open_tls(Target target,
                                                                       ConnectOptions options);

// The shared body of both: the connection lives on a strand of the caller's executor.
template <class Ws>
Task<std::expected<std::shared_ptr<Connection::Impl>, Error>> open_stream(
    Target target, ConnectOptions options, std::shared_ptr<asio::ssl::context> tls_context) {
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    auto connection = std::make_shared<StreamConnection<Ws>>(strand, std::move(tls_context));
    auto opened =
        co_await connection->on_strand(connection->open(std::move(target), std::move(options)));
    if (!opened) co_return std::unexpected(opened.error());
    co_return connection;
}

}  // namespace net::ws
