// A SOCKS5 CONNECT on a socket already connected to the proxy, for coroutine code.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <expected>
#include <string>

#include "platform/net/src/async.h"
#include "platform/net/src/socks5.h"

namespace net::socks5 {

// Asks the proxy on `socket` to connect to `host` and `port`; afterwards the socket carries the
// tunnelled stream. Cancelling the task, or closing the socket, ends the exchange.
Task<std::expected<void, Error>> handshake(asio::ip::tcp::socket& socket, std::string host,
                                           std::uint16_t port);

}  // namespace net::socks5
