/*
 * Runs each client through the SOCKS5 exchange in one coroutine, serve(): greeting, method choice,
 * request, reply. Each step waits for the one before, and a read error or wrong version ends the
 * connection without a reply. Once the target is connected, serve() hands both sockets to two
 * detached copying coroutines, one per direction, and returns. The options are only read once
 * serving starts, while the list of requests is filled by the coroutines and read by the test.
 */
#include "testing/fakes/fake_socks5/src/proxy.h"

#include <algorithm>
#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "testing/support/loopback/src/service.h"

namespace fake_socks5 {

namespace asio = boost::asio;
using asio::ip::tcp;
using Task = asio::awaitable<void>;

namespace {

constexpr std::uint8_t kVersion = 5;

// Copies one direction until it ends, then ends the other side's sending too.
Task pipe(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to) {
    // The buffer lives in the coroutine's frame, so it stays valid while a read or write is
    // pending. A read returns as soon as some bytes are there, so a short message does not wait
    // for 16384.
    std::array<std::uint8_t, 16384> buffer;
    boost::system::error_code ec;
    auto token = asio::redirect_error(asio::use_awaitable, ec);
    while (true) {
        const std::size_t n = co_await from->async_read_some(asio::buffer(buffer), token);
        if (ec) break;
        co_await asio::async_write(*to, asio::buffer(buffer, n), token);
        if (ec) break;
    }
    // Only sending is shut, so the opposite pipe can still carry the answer to a side that has
    // finished talking. An error of the shutdown itself is ignored.
    to->shutdown(tcp::socket::shutdown_send, ec);
}

}  // namespace

struct Proxy::Impl {
    explicit Impl(Options o) : options(std::move(o)) {}

    Task reply(tcp::socket& socket, std::uint8_t code, std::uint16_t bound_port = 0) {
        const std::array<std::uint8_t, 10> out{kVersion,
                                               code,
                                               0,
                                               1,
                                               127,
                                               0,
                                               0,
                                               1,
                                               static_cast<std::uint8_t>(bound_port >> 8),
                                               static_cast<std::uint8_t>(bound_port & 0xff)};
        boost::system::error_code ec;
        co_await asio::async_write(socket, asio::buffer(out),
                                   asio::redirect_error(asio::use_awaitable, ec));
    }

    Task serve(tcp::socket accepted) {
        // Shared because both copying coroutines go on using the socket after this one has
        // returned.
        auto client = std::make_shared<tcp::socket>(std::move(accepted));
        boost::system::error_code ec;
        auto token = asio::redirect_error(asio::use_awaitable, ec);
        std::array<std::uint8_t, 2> head{};
        co_await asio::async_read(*client, asio::buffer(head), token);
        if (ec || head[0] != kVersion) co_return;
        std::vector<std::uint8_t> methods(head[1]);
        co_await asio::async_read(*client, asio::buffer(methods), token);
        if (ec) co_return;
        // By default a greeting of 5, 1, 0 is answered 5, 0. With authentication required `wanted`
        // is 2, so the same greeting is answered 5, 255 and the connection ends.
        const std::uint8_t wanted = options.require_authentication ? 2 : 0;
        const bool offered = std::find(methods.begin(), methods.end(), wanted) != methods.end();
        const std::array<std::uint8_t, 2> choice{kVersion, offered ? wanted : std::uint8_t{0xff}};
        co_await asio::async_write(*client, asio::buffer(choice), token);
        if (ec || !offered || options.require_authentication) co_return;

        std::array<std::uint8_t, 4> request{};
        co_await asio::async_read(*client, asio::buffer(request), token);
        if (ec || request[0] != kVersion) co_return;
        Request seen{static_cast<AddressType>(request[3]), "", 0};
        std::optional<asio::ip::address> address;
        if (request[3] == 1) {
            asio::ip::address_v4::bytes_type bytes;
            co_await asio::async_read(*client, asio::buffer(bytes), token);
            address = asio::ip::address_v4(bytes);
        } else if (request[3] == 4) {
            asio::ip::address_v6::bytes_type bytes;
            co_await asio::async_read(*client, asio::buffer(bytes), token);
            address = asio::ip::address_v6(bytes);
        } else if (request[3] == 3) {
            std::uint8_t length = 0;
            co_await asio::async_read(*client, asio::buffer(&length, 1), token);
            seen.host.resize(length);
            // Each operation overwrites `ec`, so this guard and the one before the port keep an
            // earlier failure from being hidden.
            if (!ec) co_await asio::async_read(*client, asio::buffer(seen.host), token);
        } else {
            co_await reply(*client, 8);
            co_return;
        }
        std::array<std::uint8_t, 2> port{};
        if (!ec) co_await asio::async_read(*client, asio::buffer(port), token);
        if (ec) co_return;
        // High byte first: 1, 187 gives 1 * 256 + 187 = 443.
        seen.port = static_cast<std::uint16_t>(port[0] << 8 | port[1]);
        if (address) seen.host = address->to_string();
        // Recorded ahead of the command, refusal and route checks, so a request that is then
        // turned down still shows up.
        record.update([&](std::vector<Request>& all) { all.push_back(seen); });

        if (request[1] != 1) co_return co_await reply(*client, 7);
        if (options.refuse_with) co_return co_await reply(*client, *options.refuse_with);
        // An address is dialled as given; a name must match a route exactly, letter case and port
        // included.
        tcp::endpoint target;
        if (address) {
            target = tcp::endpoint(*address, seen.port);
        } else if (auto route = options.routes.find({seen.host, seen.port});
                   route != options.routes.end()) {
            target = tcp::endpoint(asio::ip::make_address("127.0.0.1"), route->second);
        } else {
            co_return co_await reply(*client, 4);
        }
        auto upstream = std::make_shared<tcp::socket>(client->get_executor());
        co_await upstream->async_connect(target, token);
        if (ec) co_return co_await reply(*client, 5);
        // The reply must be written in full before the pipes start, or upstream bytes could reach
        // the client ahead of it.
        co_await reply(*client, 0, upstream->local_endpoint().port());
        asio::co_spawn(client->get_executor(), pipe(client, upstream), asio::detached);
        asio::co_spawn(client->get_executor(), pipe(upstream, client), asio::detached);
    }

    Options options;
    loopback::Observed<std::vector<Request>> record;
    loopback::Service service;  // last, so that it stops first
};

Proxy::Proxy(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
    impl_->service.start([impl = impl_.get()](tcp::socket s) { return impl->serve(std::move(s)); });
}

Proxy::~Proxy() = default;

std::uint16_t Proxy::port() const {
    return impl_->service.port();
}

std::vector<Request> Proxy::requests() const {
    return impl_->record.snapshot();
}

}  // namespace fake_socks5
