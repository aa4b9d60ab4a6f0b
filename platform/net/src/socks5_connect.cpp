/*
 * Runs the proxy exchange as one coroutine in strict turns: method offer, method choice, CONNECT
 * request, reply. The helpers declared in socks5.h build and judge the bytes; here they are sent
 * and received, and the first failure ends the coroutine with an Error.
 */
#include "platform/net/src/socks5_connect.h"

#include <array>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/write.hpp>
#include <string>
#include <vector>

namespace net::socks5 {

namespace {
Error io_error(const boost::system::error_code& ec) {
    return Error{Error::Kind::Io, 0,
                 ec == asio::error::eof ? "the proxy closed the connection" : ec.message()};
}
}  // namespace

Task<std::expected<void, Error>> handshake(asio::ip::tcp::socket& socket, std::string host,
                                           std::uint16_t port) {
    // Built before any I/O, so that a bad host costs no round trip.
    auto request = connect_request(host, port);
    if (!request) co_return std::unexpected(request.error());
    boost::system::error_code ec;
    // Failures land in ec instead of being thrown, and each operation overwrites it, so it has to
    // be tested before the next await.
    auto token = asio::redirect_error(asio::use_awaitable, ec);

    const base::Bytes hello = greeting();
    co_await asio::async_write(socket, asio::buffer(hello), token);
    if (ec) co_return std::unexpected(io_error(ec));
    std::array<std::uint8_t, 2> choice{};
    co_await asio::async_read(socket, asio::buffer(choice), token);
    if (ec) co_return std::unexpected(io_error(ec));
    if (auto ok = check_method_choice(choice); !ok) co_return std::unexpected(ok.error());

    co_await asio::async_write(socket, asio::buffer(*request), token);
    if (ec) co_return std::unexpected(io_error(ec));
    std::array<std::uint8_t, 5> head{};
    co_await asio::async_read(socket, asio::buffer(head), token);
    if (ec) co_return std::unexpected(io_error(ec));
    auto tail_length = reply_tail_length(head);
    if (!tail_length) co_return std::unexpected(tail_length.error());
    // The reads take exactly 2, 5 and then this many bytes, since anything further already belongs
    // to the tunnelled stream. For an IPv4 bound address, 3 address bytes and 2 port bytes are
    // left.
    std::vector<std::uint8_t> tail(*tail_length);
    co_await asio::async_read(socket, asio::buffer(tail), token);
    if (ec) co_return std::unexpected(io_error(ec));
    co_return std::expected<void, Error>{};
}

}  // namespace net::socks5
