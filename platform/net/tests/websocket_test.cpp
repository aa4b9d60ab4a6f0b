/*
 * Runs the WebSocket client against fake servers on the local machine, partly through a fake
 * SOCKS5 proxy and partly over TLS with certificates issued during the test. Client code runs as
 * coroutines that run_task drives to a result, and the test body then compares that result with
 * what the server or proxy recorded. The server's records can lag behind the client, so several
 * tests wait for a condition before reading them. A receive has three outcomes: a message, an
 * empty optional for an orderly end, or an error. The later tests cover closing, cancelling, time
 * limits and refusals.
 */
#include "platform/net/src/websocket.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <future>
#include <string>

#include "platform/net/src/tls.h"
#include "platform/net/tests/run_task.h"
#include "testing/fakes/fake_socks5/src/proxy.h"
#include "testing/fakes/fake_ws/src/server.h"
#include "testing/support/test_ca/src/test_ca.h"

namespace {

using namespace std::chrono_literals;
using net::Task;
using net::ws::Binary;
using net::ws::Connection;
using net::ws::ConnectOptions;
using net::ws::Error;
using net::ws::Message;
using net::ws::Ping;
using net::ws::Pong;
using net::ws::Text;
using net_test::run_task;
using Frame = fake_ws::Frame;
using Opened = std::expected<std::unique_ptr<Connection>, Error>;
using Received = std::expected<std::optional<Message>, Error>;

// Given a string literal, the string_view ends at the first zero byte, so a payload written this
// way must not contain one.
base::Bytes bytes(std::string_view text) {
    return base::Bytes(text.begin(), text.end());
}

// Takes the options by value so that the coroutine's frame owns them while connect is waiting; a
// reference to a caller's temporary could dangle.
Task<Opened> open(ConnectOptions options) {
    co_return co_await Connection::connect(options);
}

// The last member is the time limit. Five seconds is generous for a local server, and tests that
// examine the limit set their own.
ConnectOptions options_for(std::string url, std::vector<std::string> protocols = {}) {
    return ConnectOptions{std::move(url), std::move(protocols), 5s};
}

// Through the proxy the name of the service goes to the proxy, which routes it; TLS checks the
// service's certificate for that name against the test authority.
TEST(WebSocket, ExchangesMessagesOverTlsThroughTheProxy) {
    test_ca::Authority ca;
    // Has to stay in scope while the client connects: the server's certificate comes from the test
    // authority, which the system's own roots do not include.
    net::tls::ScopedTestAnchors trust(ca.certificate_pem());
    fake_ws::Server server(
        {.tls = ca.issue({"amp.service.test"}), .subprotocols = {"wamp.2.msgpack"}});
    fake_socks5::Proxy proxy({.routes = {{{"amp.service.test", 443}, server.port()}}});
    net::Runtime runtime;

    auto options = options_for("wss://amp.service.test/v2/ws?x=1", {"wamp.2.msgpack"});
    options.proxy = net::socks5::Proxy{"127.0.0.1", proxy.port()};
    // The coroutine reaches its captures through the lambda object. That temporary lives until the
    // end of this full expression, so run_task finishes before it is destroyed.
    auto exchanged = run_task(runtime, [&]() -> Task<std::vector<Received>> {
        auto connection = co_await Connection::connect(options);
        // A failed connect yields a single error element, which the size check after the run turns
        // into a readable message.
        if (!connection) co_return std::vector<Received>{std::unexpected(connection.error())};
        EXPECT_EQ((*connection)->subprotocol(), "wamp.2.msgpack");
        std::vector<Received> got;
        co_await (*connection)->send(Text{"hello"});
        got.push_back(co_await (*connection)->receive());
        co_await (*connection)->send(Binary{bytes("\x93\x01\x02")});
        got.push_back(co_await (*connection)->receive());
        co_return got;
    }());
    // Two results mean that the connection was made. With any other count the first element is the
    // connect error, and its text is printed.
    ASSERT_EQ(exchanged.size(), 2u) << exchanged[0].error().what();
    EXPECT_EQ(exchanged[0], Received(Text{"hello"}));
    EXPECT_EQ(exchanged[1], Received(Binary{bytes("\x93\x01\x02")}));

    EXPECT_EQ(proxy.requests(), (std::vector<fake_socks5::Request>{
                                    {fake_socks5::AddressType::Domain, "amp.service.test", 443}}));
    // The at call throws when no handshake was recorded, where plain indexing would be undefined.
    const auto handshake = server.record().handshakes.at(0);
    EXPECT_EQ(handshake.target, "/v2/ws?x=1");
    // The Host value carries no port, because 443 is the default for wss.
    EXPECT_EQ(handshake.host, "amp.service.test");
    EXPECT_EQ(handshake.protocols, "wamp.2.msgpack");
}

// Without a port the URL's scheme gives it; the proxy shows which one was asked for.
TEST(WebSocket, TakesThePortFromTheSchemeWhenTheUrlHasNone) {
    test_ca::Authority ca;
    net::tls::ScopedTestAnchors trust(ca.certificate_pem());
    fake_ws::Server plain;
    fake_ws::Server secure({.tls = ca.issue({"trade.test"})});
    // The same name leads to two servers depending on the port, so a wrong default would bring TLS
    // to the plain server or plain text to the secure one.
    fake_socks5::Proxy proxy(
        {.routes = {{{"trade.test", 80}, plain.port()}, {{"trade.test", 443}, secure.port()}}});
    net::Runtime runtime;
    // The third URL spells out port 80, which is the default for ws; the outcome must match the
    // first.
    for (const char* url : {"ws://trade.test/", "wss://trade.test/", "ws://trade.test:80/"}) {
        auto options = options_for(url);
        options.proxy = net::socks5::Proxy{"127.0.0.1", proxy.port()};
        auto opened = run_task(runtime, open(options));
        ASSERT_TRUE(opened) << url << ": " << opened.error().what();
    }
    // Each run completes before the next begins, so the requests stand in the order of the URLs.
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].port, 80);
    EXPECT_EQ(requests[1].port, 443);
    EXPECT_EQ(requests[2].port, 80);
    EXPECT_EQ(plain.record().handshakes.at(0).host, "trade.test");
}

// The chosen subprotocol must be one the client offered, and an offer must be met by a choice.
// Each case starts its own server and checks the header that was sent as well as the outcome.
TEST(WebSocket, AcceptsOnlyTheSubprotocolRulesOfTheHandshake) {
    struct Case {
        std::string name;
        std::vector<std::string> offered;
        fake_ws::Options server;
        // An empty optional means that no subprotocol header was sent at all, which differs from
        // sending an empty one.
        std::optional<std::string> header_sent;
        std::optional<std::string> chosen;  // or, when `refused`, nothing
        bool refused;
    };
    // In the first case the two sides list their protocols in opposite order and "v1" wins, so the
    // client's order decides.
    const Case cases[] = {
        {"first offered that the server speaks",
         {"v1", "wamp.2.msgpack"},
         {.subprotocols = {"wamp.2.msgpack", "v1"}},
         "v1, wamp.2.msgpack",
         "v1",
         false},
        {"none offered, none chosen",
         {},
         {.subprotocols = {"v1"}},
         std::nullopt,
         std::nullopt,
         false},
        {"offered but none chosen", {"wamp.2.msgpack"}, {}, "wamp.2.msgpack", std::nullopt, true},
        {"chosen without an offer",
         {},
         {.force_subprotocol = "v1"},
         std::nullopt,
         std::nullopt,
         true},
        {"chosen but not offered", {"v1"}, {.force_subprotocol = "v2"}, "v1", std::nullopt, true},
    };
    net::Runtime runtime;
    for (const auto& c : cases) {
        fake_ws::Server server(c.server);
        auto opened = run_task(runtime, open(options_for(server.url(), c.offered)));
        // A refused client can return before the server has noted the handshake, so the record is
        // awaited before it is indexed.
        ASSERT_TRUE(server.wait_for([](const auto& r) { return !r.handshakes.empty(); })) << c.name;
        EXPECT_EQ(server.record().handshakes[0].protocols, c.header_sent) << c.name;
        if (c.refused) {
            ASSERT_FALSE(opened) << c.name;
            EXPECT_EQ(opened.error().kind, Error::Kind::Protocol) << c.name;
        } else {
            ASSERT_TRUE(opened) << c.name << ": " << opened.error().what();
            EXPECT_EQ((*opened)->subprotocol(), c.chosen) << c.name;
        }
    }
    // A line break in an offered name would split the request header. The error is Handshake
    // rather than the Io error that port 1 gives in the last test, so the offer is what gets
    // refused.
    auto bad_offer = run_task(runtime, open(options_for("ws://127.0.0.1:1/", {"a\r\nX: y"})));
    ASSERT_FALSE(bad_offer);
    EXPECT_EQ(bad_offer.error().kind, Error::Kind::Handshake);
}

// Pings of the server come through and are answered; pings of the client come back as pongs;
// a close by the server ends the connection in order.
TEST(WebSocket, DeliversControlFramesAndAServerClose) {
    fake_ws::Server server;
    // The script chooses the server's reply by the text of a frame: "ping me" brings a ping, "bye"
    // brings a close, and other frames are sent back as they came.
    server.script([](const Frame& frame) {
        if (frame.data == "ping me") return std::vector<Frame>{{Frame::Kind::Ping, "srv"}};
        if (frame.data == "bye") return std::vector<Frame>{{Frame::Kind::Close}};
        return std::vector<Frame>{frame};
    });
    net::Runtime runtime;
    auto seen = run_task(runtime, [&]() -> Task<std::vector<Received>> {
        auto connection = co_await Connection::connect(options_for(server.url()));
        if (!connection) co_return std::vector<Received>{std::unexpected(connection.error())};
        std::vector<Received> got;
        co_await (*connection)->send(Text{"ping me"});
        got.push_back(co_await (*connection)->receive());
        co_await (*connection)->send(Ping{bytes("cli")});
        got.push_back(co_await (*connection)->receive());
        co_await (*connection)->send(Text{"bye"});
        got.push_back(co_await (*connection)->receive());
        // A second receive after the end must report the same orderly end again, neither waiting
        // nor turning into an error.
        got.push_back(co_await (*connection)->receive());
        co_return got;
    }());
    ASSERT_EQ(seen.size(), 4u) << seen[0].error().what();
    EXPECT_EQ(seen[0], Received(Ping{bytes("srv")}));
    EXPECT_EQ(seen[1], Received(Pong{bytes("cli")}));
    EXPECT_EQ(seen[2], Received(std::nullopt));
    EXPECT_EQ(seen[3], Received(std::nullopt));
    // Once the connection has ended, the server's list of frames is complete and can be searched.
    ASSERT_TRUE(server.wait_for([](const auto& r) { return r.ended == 1; }));
    const auto received = server.record().received;
    // The test body sends no pong itself, so finding "srv" here shows that the client answered the
    // ping on its own.
    EXPECT_NE(std::find(received.begin(), received.end(), Frame{Frame::Kind::Pong, "srv"}),
              received.end());
    EXPECT_NE(std::find(received.begin(), received.end(), Frame{Frame::Kind::Ping, "cli"}),
              received.end());
}

// After a close that the server answers, receive reports an orderly end and send fails.
TEST(WebSocket, ACloseByTheClientEndsInOrderOnceTheServerAnswers) {
    fake_ws::Server server;
    net::Runtime runtime;
    auto seen = run_task(runtime, [&]() -> Task<std::vector<Received>> {
        auto connection = co_await Connection::connect(options_for(server.url()));
        if (!connection) co_return std::vector<Received>{std::unexpected(connection.error())};
        auto closed = co_await (*connection)->close();
        EXPECT_TRUE(closed) << closed.error().what();
        std::vector<Received> got;
        got.push_back(co_await (*connection)->receive());
        auto late = co_await (*connection)->send(Text{"after close"});
        EXPECT_FALSE(late);
        co_return got;
    }());
    EXPECT_EQ(seen.at(0), Received(std::nullopt));
    ASSERT_TRUE(server.wait_for([](const auto& r) { return r.ended == 1; }));
    // The exact comparison also proves that "after close" was not transmitted: the close is the
    // one frame the server saw.
    EXPECT_EQ(server.record().received, (std::vector<Frame>{{Frame::Kind::Close}}));
}

// A server that ignores our close: the closing handshake's limit ends the connection, and the
// reading side names it a time-out (as the connect's own limit is), not a broken stream.
TEST(WebSocket, ACloseTheServerNeverAnswersEndsWithATimeout) {
    fake_ws::Server server;
    net::Runtime runtime;
    auto seen = run_task(runtime, [&]() -> Task<std::vector<Received>> {
        // The limit bounds the connect too: short, but not so short that a loaded machine
        // misses it while connecting.
        auto connection = co_await Connection::connect(
            ConnectOptions{server.url(), {}, std::chrono::milliseconds(500)});
        if (!connection) co_return std::vector<Received>{std::unexpected(connection.error())};
        // The server lists a connection only once its own side of the handshake is done: an
        // answered message shows that it has.
        co_await (*connection)->send(Text{"first"});
        // Covers both an error and an early end. Either one is returned as a single element, so
        // the size check after the run stops the test.
        if (auto echo = co_await (*connection)->receive(); !echo || !*echo) {
            co_return std::vector<Received>{echo};
        }
        // Called before the send, so that "last read" is the final frame the server takes in. It
        // is still echoed, while the close after it goes unread.
        server.stop_reading();  // once the next frame is in
        std::vector<Received> got;
        co_await (*connection)->send(Text{"last read"});
        got.push_back(co_await (*connection)->receive());
        // Waits until the 500 ms limit runs out and then returns an error.
        auto closed = co_await (*connection)->close();
        EXPECT_FALSE(closed);
        got.push_back(co_await (*connection)->receive());
        co_return got;
    }());
    // A lone element is either a connect or receive error, or an empty optional when the
    // connection ended before the echo; the message tells them apart.
    ASSERT_EQ(seen.size(), 2u) << (seen.at(0) ? "no echo" : seen.at(0).error().what());
    EXPECT_EQ(seen[0], Received(Message{Text{"last read"}}));
    ASSERT_FALSE(seen[1]);
    EXPECT_EQ(seen[1].error(), (Error{Error::Kind::Timeout, "connection timeout"}));
}

// A caller cancelled while its close waits: the connection is dropped at once rather than held
// for the closing limit, and the cancellation reaches nothing that has already ended. Repeated,
// since the cancellation can meet a close that the server is answering at that moment.
TEST(WebSocket, CancellingAWaitingCloseDropsTheConnection) {
    // A server that does not answer gives the same course each time, so one round will do. An
    // answering server races with the cancellation, and 400 rounds give the different
    // interleavings a chance to occur.
    struct Case {
        bool server_answers;
        int rounds;
    };
    for (const Case c : {Case{false, 1}, Case{true, 400}}) {
        fake_ws::Server server;
        net::Runtime runtime;
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(::testing::Message()
                         << "answers " << c.server_answers << ", round " << round);
            // The coroutine and the emit both run on this strand. A cancellation signal is not
            // thread-safe, so emitting from the test's thread could collide with the coroutine
            // changing its slot.
            auto strand = net::asio::make_strand(runtime.io());
            net::asio::cancellation_signal signal;
            std::promise<bool> ended;
            std::promise<std::string> closing;  // what kept the close from being sent
            auto closing_sent = closing.get_future();
            // Named, so that its captures outlive the coroutine that reads them.
            const auto round_task = [&]() -> Task<void> {
                auto connection = co_await Connection::connect(options_for(server.url()));
                if (!connection) {
                    // Passing the failure on lets the test thread stop at once with the reason
                    // instead of waiting out its five seconds.
                    closing.set_value(connection.error().what());
                    co_return;
                }
                // The echo shows that the server has listed the connection, which must be so
                // before stop_reading can affect it.
                if (!c.server_answers) {
                    co_await (*connection)->send(Text{"first"});
                    co_await (*connection)->receive();
                    server.stop_reading();
                }
                // Set just before the close. The coroutine holds the strand until it next
                // suspends, so the posted cancellation cannot run before the close has started.
                closing.set_value("");
                co_await (*connection)->close();
            };
            // The handler gets an exception pointer that is null when the coroutine ran to its
            // end. Binding the slot to the handler is what lets the signal reach the coroutine.
            net::asio::co_spawn(
                strand, round_task(),
                net::asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr error) {
                    ended.set_value(error != nullptr);
                }));
            ASSERT_EQ(closing_sent.wait_for(5s), std::future_status::ready);
            ASSERT_EQ(closing_sent.get(), "");
            // The posted function refers to signal and to this promise, both locals of the round.
            // Waiting for it keeps them alive when the close finishes before the cancellation has
            // run.
            std::promise<void> emitted;
            net::asio::post(strand, [&] {
                signal.emit(net::asio::cancellation_type::terminal);
                emitted.set_value();
            });
            auto done = ended.get_future();
            // Two seconds is less than the five-second closing limit, so a close that sat out its
            // limit would fail here.
            ASSERT_EQ(done.wait_for(2s), std::future_status::ready);
            emitted.get_future().wait();
            // The value is discarded, because either ending is allowed: the server's answer may
            // arrive before the cancellation does.
            done.get();
            // The server is shared by all rounds of a case, so its count of ended connections
            // grows by one per round, and round 0 expects 1.
            ASSERT_TRUE(server.wait_for([&](const auto& r) { return r.ended == round + 1; }, 2s));
        }
    }
}

TEST(WebSocket, DroppingTheConnectionEndsItAtOnce) {
    fake_ws::Server server;
    // The inner block exists to destroy the opened connection. No close is sent, yet the server
    // must see the connection end while the runtime is still alive.
    net::Runtime runtime;
    {
        auto opened = run_task(runtime, open(options_for(server.url())));
        ASSERT_TRUE(opened) << opened.error().what();
    }
    EXPECT_TRUE(server.wait_for([](const auto& r) { return r.ended == 1; }));
}

// The server accepts the connection but leaves the handshake unanswered, so the client's own limit
// has to end the attempt.
TEST(WebSocket, AServerThatNeverAnswersTheHandshakeTimesOut) {
    fake_ws::Server silent({.silent = true});
    net::Runtime runtime;
    auto options = options_for(silent.url());
    options.timeout = 300ms;
    // A steady clock cannot be set back or forward, so the measured span stays reliable.
    const auto start = std::chrono::steady_clock::now();
    auto opened = run_task(runtime, open(options));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, Error::Kind::Timeout) << opened.error().what();
    EXPECT_EQ(opened.error().what(), "connection timeout");
    // The lower bound shows that the client really waited. The upper bound leaves room for a slow
    // machine but lies below the five seconds of options_for, so it also shows that the shorter
    // limit was used.
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 3s);
}

TEST(WebSocket, RefusesAServerCertificateForAnotherNameOrFromAnotherAuthority) {
    test_ca::Authority ca;
    test_ca::Authority stranger("Stranger CA");
    // Each bad server differs from the good one in one respect: the first has the right authority
    // but another name, the second the right names but an unknown authority.
    fake_ws::Server wrong_name({.tls = ca.issue({"other.test"})});
    fake_ws::Server wrong_ca({.tls = stranger.issue({"localhost"}, {"127.0.0.1"})});
    fake_ws::Server right({.tls = ca.issue({"localhost"}, {"127.0.0.1"})});
    net::tls::ScopedTestAnchors trust(ca.certificate_pem());
    net::Runtime runtime;

    // The control case: with a matching certificate the same steps succeed, so the refusals below
    // stem from the certificates.
    auto ok = run_task(runtime, open(options_for(right.url())));
    ASSERT_TRUE(ok) << ok.error().what();
    struct Case {
        fake_ws::Server* server;
        std::string what;
    };
    const Case cases[] = {
        {&wrong_name, "the server certificate was refused: IP address mismatch"},
        {&wrong_ca, "the server certificate was refused: unable to get local issuer certificate"},
    };
    for (const auto& c : cases) {
        auto refused = run_task(runtime, open(options_for(c.server->url())));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, Error::Kind::Tls);
        EXPECT_EQ(refused.error().what(), c.what);
        // No handshake was recorded, which shows that the client checks the certificate before it
        // sends its WebSocket request.
        EXPECT_TRUE(c.server->record().handshakes.empty());
    }
}

// Tells apart failures of the URL, of the proxy's answer and of the connection itself.
TEST(WebSocket, ReportsWhyItCouldNotConnect) {
    fake_ws::Server server;
    fake_socks5::Proxy refusing({.refuse_with = 4});
    fake_socks5::Proxy routing({.routes = {{{"known.test", 80}, server.port()}}});
    net::Runtime runtime;
    struct Case {
        std::string url;
        std::optional<std::uint16_t> proxy_port;
        Error::Kind kind;
        std::string what;
    };
    // The two Socks5 rows reach the same error by different ways: one proxy answers code 4 to
    // everything, the other has no route for the name. Port 1 stands for a place where nothing
    // listens, first as the proxy and then as the server, and both give Io.
    const Case cases[] = {
        {"http://127.0.0.1/", std::nullopt, Error::Kind::Url, "unsupported URL scheme \"http\""},
        {"ws://", std::nullopt, Error::Kind::Url, "invalid URL \"ws://\": empty host"},
        {"ws://known.test/", refusing.port(), Error::Kind::Socks5, "host unreachable"},
        {"ws://unknown.test/", routing.port(), Error::Kind::Socks5, "host unreachable"},
        {"ws://known.test/", 1, Error::Kind::Io, ""},
        {"ws://127.0.0.1:1/", std::nullopt, Error::Kind::Io, ""},
    };
    for (const auto& c : cases) {
        auto options = options_for(c.url);
        if (c.proxy_port) options.proxy = net::socks5::Proxy{"127.0.0.1", *c.proxy_port};
        auto opened = run_task(runtime, open(options));
        ASSERT_FALSE(opened) << c.url;
        EXPECT_EQ(opened.error().kind, c.kind) << c.url << ": " << opened.error().what();
        // An empty text means that the message is not compared, since the wording of connection
        // errors comes from the operating system.
        if (!c.what.empty()) {
            EXPECT_EQ(opened.error().what(), c.what) << c.url;
        }
        if (c.kind == Error::Kind::Socks5) {
            // The inner error is optional, so its presence is asserted before it is read.
            ASSERT_TRUE(opened.error().socks5);
            EXPECT_EQ(opened.error().socks5->kind, net::socks5::Error::Kind::HostUnreachable);
        }
    }
    // None of the cases may get through to the server, even though one proxy has a route to it.
    EXPECT_TRUE(server.record().handshakes.empty());
}

}  // namespace
