/*
 * Checks the SOCKS5 client at two levels. The first two tests work on bare bytes: they compare
 * built requests and feed hand-made reply heads to the parsing functions, with no socket involved.
 * The last test runs the whole handshake over a loopback socket to a fake proxy and then sends an
 * HTTP request through the same socket, so a wrong count of reply bytes would show up as a garbled
 * HTTP answer. Failures come back as error values whose kind the tests compare.
 */
#include "platform/net/src/socks5.h"

#include <gtest/gtest.h>

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "platform/net/src/socks5_connect.h"
#include "platform/net/tests/run_task.h"
#include "testing/fakes/fake_http/src/server.h"
#include "testing/fakes/fake_socks5/src/proxy.h"

namespace {

using net::Task;
using net::socks5::Error;
using net_test::run_task;

// Each expected request is version 5, command 1 (connect), a reserved 0, an address type (1 for
// IPv4, 3 for a name, 4 for IPv6), the address and the port in network byte order. Port 443 is
// thus 0x01 0xbb, and a name carries its length in front, 7 for "ab.test".
TEST(Socks5, AsksForNamesAsNamesAndForAddressesAsAddresses) {
    struct Case {
        const char* host;
        base::Bytes request;
    };
    const Case cases[] = {
        {"ab.test", {5, 1, 0, 3, 7, 'a', 'b', '.', 't', 'e', 's', 't', 0x01, 0xbb}},
        {"10.1.2.3", {5, 1, 0, 1, 10, 1, 2, 3, 0, 80}},
        {"[::1]", {5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80}},
        // A shortened IPv4 form is no address literal for the proxy: it goes as a name.
        {"10.1", {5, 1, 0, 3, 4, '1', '0', '.', '1', 0, 80}},
    };
    for (const auto& c : cases) {
        // Comparing through string_view compares the text; two const char pointers would compare
        // as addresses.
        const std::uint16_t port = std::string_view(c.host) == "ab.test" ? 443 : 80;
        auto request = net::socks5::connect_request(c.host, port);
        ASSERT_TRUE(request) << c.host;
        EXPECT_EQ(*request, c.request) << c.host;
    }
    // The length of a name travels in one byte, so 255 characters is the longest that fits: 256
    // and the empty name are refused, and 255 must still pass.
    EXPECT_EQ(net::socks5::connect_request("", 80).error().kind, Error::Kind::InvalidHost);
    EXPECT_EQ(net::socks5::connect_request(std::string(256, 'a'), 80).error().kind,
              Error::Kind::InvalidHost);
    EXPECT_TRUE(net::socks5::connect_request(std::string(255, 'a'), 80));
}

TEST(Socks5, NamesEveryRefusal) {
    struct Case {
        std::uint8_t code;
        Error::Kind kind;
        const char* what;
    };
    const Case cases[] = {
        {1, Error::Kind::ServerFailure, "general SOCKS server failure"},
        {2, Error::Kind::NotAllowed, "connection not allowed by ruleset"},
        {3, Error::Kind::NetworkUnreachable, "network unreachable"},
        {4, Error::Kind::HostUnreachable, "host unreachable"},
        {5, Error::Kind::ConnectionRefused, "connection refused"},
        {6, Error::Kind::TtlExpired, "TTL expired"},
        {7, Error::Kind::CommandNotSupported, "command not supported"},
        {8, Error::Kind::AddressTypeNotSupported, "address type not supported"},
        {9, Error::Kind::UnknownReply, "unknown reply code 9"},
        {0xff, Error::Kind::UnknownReply, "unknown reply code 255"},
    };
    for (const auto& c : cases) {
        // The first five bytes of a reply: version, reply code, reserved byte, address type and
        // the first address byte. The address is a valid IPv4 start, so the code alone decides the
        // result.
        const std::array<std::uint8_t, 5> head{5, c.code, 0, 1, 127};
        auto tail = net::socks5::reply_tail_length(head);
        ASSERT_FALSE(tail) << int(c.code);
        EXPECT_EQ(tail.error().kind, c.kind) << int(c.code);
        EXPECT_EQ(tail.error().what(), c.what) << int(c.code);
    }
    // The tail is what remains after those five bytes, one of which already belongs to the
    // address. IPv4 leaves 3 + 2 port bytes = 5 and IPv6 leaves 15 + 2 = 17. For a name the fifth
    // byte is its length, so 9 leaves 9 + 2 = 11.
    EXPECT_EQ(net::socks5::reply_tail_length(std::array<std::uint8_t, 5>{5, 0, 0, 1, 127}), 5u);
    EXPECT_EQ(net::socks5::reply_tail_length(std::array<std::uint8_t, 5>{5, 0, 0, 4, 0}), 17u);
    EXPECT_EQ(net::socks5::reply_tail_length(std::array<std::uint8_t, 5>{5, 0, 0, 3, 9}), 11u);
    EXPECT_EQ(
        net::socks5::reply_tail_length(std::array<std::uint8_t, 5>{4, 0, 0, 1, 0}).error().kind,
        Error::Kind::InvalidReply);
    EXPECT_EQ(net::socks5::check_method_choice(std::array<std::uint8_t, 2>{5, 0xff}).error().what(),
              "the proxy asks for authentication");
}

// The handshake against the fake proxy, then a request through the tunnel it opened.
TEST(Socks5, TunnelsToTheNamedServiceOrReportsTheRefusal) {
    fake_http::Server service;
    service.handle([](const fake_http::Request&) { return fake_http::Response{200, {}, "ok"}; });
    fake_socks5::Proxy proxy({.routes = {{{"service.test", 80}, service.port()}}});
    fake_socks5::Proxy refusing({.refuse_with = 2});
    fake_socks5::Proxy asking({.require_authentication = true});
    net::Runtime runtime;

    // Opens a fresh socket per call, because a proxy connection serves one handshake. A refused
    // handshake returns before any HTTP is written.
    auto attempt = [&](std::uint16_t proxy_port,
                       std::string host) -> Task<std::expected<std::string, Error>> {
        namespace asio = net::asio;
        asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
        co_await socket.async_connect({asio::ip::make_address("127.0.0.1"), proxy_port},
                                      asio::use_awaitable);
        auto tunnel = co_await net::socks5::handshake(socket, host, 80);
        if (!tunnel) co_return std::unexpected(tunnel.error());
        const std::string request = "GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
        co_await asio::async_write(socket, asio::buffer(request), asio::use_awaitable);
        // Exactly the length of "HTTP/1.1 200 OK". The read completes when the buffer is full, so
        // the rest of the response stays unread.
        std::string answer(15, '\0');
        co_await asio::async_read(socket, asio::buffer(answer), asio::use_awaitable);
        co_return answer;
    };
    auto through = run_task(runtime, attempt(proxy.port(), "service.test"));
    ASSERT_TRUE(through) << through.error().what();
    EXPECT_EQ(*through, "HTTP/1.1 200 OK");
    // Compared before the refused attempts below, which go partly to the same proxy. The Domain
    // type shows that the name was passed on unresolved.
    EXPECT_EQ(proxy.requests(), (std::vector<fake_socks5::Request>{
                                    {fake_socks5::AddressType::Domain, "service.test", 80}}));

    struct Case {
        std::uint16_t port;
        std::string host;
        Error::Kind kind;
    };
    // The first proxy has no route for "unknown.test", the second answers with code 2, and the
    // third turns down the offered methods before any request is made.
    const Case cases[] = {
        {proxy.port(), "unknown.test", Error::Kind::HostUnreachable},
        {refusing.port(), "service.test", Error::Kind::NotAllowed},
        {asking.port(), "service.test", Error::Kind::NoAcceptableMethod},
    };
    for (const auto& c : cases) {
        auto refused = run_task(runtime, attempt(c.port, c.host));
        ASSERT_FALSE(refused) << c.host;
        EXPECT_EQ(refused.error().kind, c.kind) << refused.error().what();
    }
}

}  // namespace
