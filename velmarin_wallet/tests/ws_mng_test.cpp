// The websocket manager against the websocket and SOCKS5 fakes, plain and over TLS.
#include "velmarin_wallet/src/ws_mng.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/src/tls.h"
#include "testing/fakes/fake_socks5/src/proxy.h"
#include "testing/fakes/fake_ws/src/server.h"
#include "testing/support/test_ca/src/test_ca.h"
#include "velmarin_wallet/tests/ws_events.h"

namespace {

using namespace std::chrono_literals;
using Frame = fake_ws::Frame;
using velmarin_wallet::ws_mng::Binary;
using velmarin_wallet::ws_mng::Close;
using velmarin_wallet::ws_mng::Connect;
using velmarin_wallet::ws_mng::ConnectParams;
using velmarin_wallet::ws_mng::Send;
using velmarin_wallet::ws_mng::Text;
using velmarin_wallet::ws_mng::WsId;
using velmarin_wallet::ws_mng::WsMng;
using ws_test::describe;
using ws_test::Events;
using Lines = std::vector<std::string>;

// The time-out bounds more than the opening: it also limits how long a close may go unanswered, so
// tests of either pass their own short value.
Connect connect_to(std::string url, std::vector<std::string> protocols = {},
                   std::chrono::milliseconds timeout = 5s) {
    auto params = std::make_unique<ConnectParams>();
    params->url = std::move(url);
    params->protocols = std::move(protocols);
    params->timeout = timeout;
    return Connect{std::move(params)};
}

Connect via_proxy(std::string url, std::uint16_t proxy_port) {
    auto connect = connect_to(std::move(url));
    // The proxy is reached on the loopback address, so its port is all that a test has to supply.
    connect.params->proxy = velmarin_types::proxy_address::ProxyAddress::parse(
                                "127.0.0.1:" + std::to_string(proxy_port))
                                .value();
    return connect;
}

Send text(std::string t) {
    return Send{Text(std::move(t))};
}

// A manager on its own runtime with every event it reports.
struct Fixture {
    // Members are destroyed in reverse order: the manager first, then the runtime it runs on, then
    // the events its callback points to. Moving a member would let the callback or the runtime's
    // work outlive what they use.
    Events events;
    net::Runtime runtime;
    // Optional so that a test can end the manager early with reset() while the runtime and the
    // events live on.
    std::optional<WsMng> manager{std::in_place, runtime, events.callback()};
};

TEST(WsMng, ReportsAConnectionFromItsOpeningToItsClose) {
    fake_ws::Server server;
    Fixture f;
    const WsId id = WsId::make();
    f.manager->send(id, connect_to(server.url("/api")));
    // Waits in the queue until the connection is open.
    f.manager->send(id, text("hello"));
    f.manager->send(id, Send{Binary(base::Bytes{1, 2, 3})});
    // Three events: Connected and the echo of each of the two frames. A server without a script
    // sends back what it receives.
    ASSERT_TRUE(f.events.wait_for(id, 3));
    f.manager->send(id, Close{});
    ASSERT_TRUE(f.events.wait_for(id, 4));
    EXPECT_EQ(describe(f.events.of(id)), (Lines{"Connected", "Received Text hello",
                                                "Received Binary 3 bytes", "Disconnected"}));
    EXPECT_EQ(server.record().handshakes.at(0).target, "/api");
    // The client's Disconnected does not show that the server has noticed the end too. Its own
    // count is awaited first, so that the last frame read below is the final one.
    ASSERT_TRUE(server.wait_for([](const auto& r) { return r.ended == 1; }));
    EXPECT_EQ(server.record().received.back(), Frame{Frame::Kind::Close});
}

TEST(WsMng, DeliversAndAnswersServerPingsAndEndsOnAServerClose) {
    fake_ws::Server server;
    // A script takes the place of the echo: the returned frames are the whole answer, and an empty
    // vector sends nothing. That is why "ping me" and "bye" do not come back as Received events.
    server.script([](const Frame& frame) {
        if (frame.data == "ping me") return std::vector<Frame>{{Frame::Kind::Ping, "srv"}};
        if (frame.data == "bye") return std::vector<Frame>{{Frame::Kind::Close}};
        return std::vector<Frame>{};
    });
    Fixture f;
    const WsId id = WsId::make();
    f.manager->send(id, connect_to(server.url()));
    f.manager->send(id, text("ping me"));
    ASSERT_TRUE(f.events.wait_for(id, 2));
    // The Ping event tells that the client saw the ping, not that its answer has arrived, so the
    // pong is awaited in the server's record.
    ASSERT_TRUE(server.wait_for([](const auto& r) {
        return std::find(r.received.begin(), r.received.end(), Frame{Frame::Kind::Pong, "srv"}) !=
               r.received.end();
    }));
    f.manager->send(id, text("bye"));
    ASSERT_TRUE(f.events.wait_for(id, 3));
    EXPECT_EQ(describe(f.events.of(id)), (Lines{"Connected", "Received Ping srv", "Disconnected"}));
}

TEST(WsMng, OffersSubprotocolsInOneHeader) {
    struct Case {
        std::vector<std::string> offered;
        std::optional<std::string> header;
        std::string connected;
    };
    // The server knows "a" alone. Offering "a" and "b" gives one header "a, b" and the choice "a";
    // offering nothing must leave the header out altogether, not send an empty one.
    const Case cases[] = {
        {{"a", "b"}, "a, b", "Connected a"},
        {{}, std::nullopt, "Connected"},
    };
    for (const auto& c : cases) {
        fake_ws::Server server({.subprotocols = {"a"}});
        Fixture f;
        const WsId id = WsId::make();
        f.manager->send(id, connect_to(server.url(), c.offered));
        ASSERT_TRUE(f.events.wait_for(id, 1));
        EXPECT_EQ(describe(f.events.of(id)), (Lines{c.connected}));
        EXPECT_EQ(server.record().handshakes.at(0).protocols, c.header);
    }
}

// Names go to the proxy unresolved, with the scheme's port when the URL has none.
TEST(WsMng, AsksTheProxyForTheHostByName) {
    test_ca::Authority ca;
    // Adds the test authority to the trusted anchors for the life of this object, so it has to be
    // in scope while the wss connection is made.
    net::tls::ScopedTestAnchors trust(ca.certificate_pem());
    fake_ws::Server plain;
    fake_ws::Server secure({.tls = ca.issue({"trade.test"})});
    // The proxy maps the name and port to the fakes' local ports. Names under .test are reserved
    // and do not resolve publicly, so an echo shows that the name reached the proxy as it was.
    fake_socks5::Proxy proxy(
        {.routes = {{{"trade.test", 80}, plain.port()}, {{"trade.test", 443}, secure.port()}}});
    Fixture f;
    for (const char* url : {"ws://trade.test/", "wss://trade.test/"}) {
        const WsId id = WsId::make();
        f.manager->send(id, via_proxy(url, proxy.port()));
        // The URL itself is the message, so each echo can be told from the other's.
        f.manager->send(id, text(url));
        ASSERT_TRUE(f.events.wait_for(id, 2)) << url;
        EXPECT_EQ(describe(f.events.of(id)),
                  (Lines{"Connected", std::string("Received Text ") + url}));
    }
    // The order is fixed because the loop waits for one connection's events before it starts the
    // next.
    EXPECT_EQ(proxy.requests(), (std::vector<fake_socks5::Request>{
                                    {fake_socks5::AddressType::Domain, "trade.test", 80},
                                    {fake_socks5::AddressType::Domain, "trade.test", 443}}));
}

// Every connect failure is one ConnectFailed with the error's kind, and nothing after it.
TEST(WsMng, ReportsEachConnectFailureOnce) {
    test_ca::Authority trusted;
    test_ca::Authority stranger("Stranger CA");
    net::tls::ScopedTestAnchors trust(trusted.certificate_pem());
    fake_ws::Server silent({.silent = true});
    fake_ws::Server untrusted({.tls = stranger.issue({"localhost"}, {"127.0.0.1"})});
    fake_socks5::Proxy refusing({.refuse_with = 5});
    std::string nothing_there;
    {
        // The server is gone at the end of this block, which leaves a well-formed URL whose port
        // nobody listens on.
        fake_ws::Server gone;
        nothing_there = gone.url();
    }
    // The same trick for a proxy: the port is read while the proxy lives and used after it is
    // destroyed.
    const std::uint16_t no_proxy = [] {
        fake_socks5::Proxy gone;
        return gone.port();
    }();
    struct Case {
        std::string name;
        // Built when the case runs, because a Connect owns its params through a unique_ptr and
        // could not be copied out of a const table.
        std::function<Connect()> connect;
        std::string failure;  // the start of the event's text
    };
    const Case cases[] = {
        {"silent handshake", [&] { return connect_to(silent.url(), {}, 150ms); },
         "ConnectFailed connection timeout"},
        {"nothing listening", [&] { return connect_to(nothing_there); },
         "ConnectFailed WebSocket error: "},
        {"another scheme", [] { return connect_to("http://127.0.0.1:1/"); },
         "ConnectFailed WebSocket error: unsupported URL scheme"},
        {"not a URL", [] { return connect_to("not a url"); }, "ConnectFailed WebSocket error: "},
        {"untrusted certificate", [&] { return connect_to(untrusted.url()); },
         "ConnectFailed WebSocket error: the server certificate was refused"},
        {"proxy refusal", [&] { return via_proxy("ws://trade.test/", refusing.port()); },
         "ConnectFailed SOCKS5 error: connection refused"},
        {"proxy unreachable", [&] { return via_proxy("ws://trade.test/", no_proxy); },
         "ConnectFailed WebSocket error: "},
    };
    // One manager serves all cases, so the total at the end also catches a late second event from
    // an early case.
    Fixture f;
    for (const auto& c : cases) {
        const WsId id = WsId::make();
        f.manager->send(id, c.connect());
        ASSERT_TRUE(f.events.wait_for(id, 1)) << c.name;
        const auto lines = describe(f.events.of(id));
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_TRUE(lines[0].starts_with(c.failure)) << c.name << ": " << lines[0];
    }
    // An event that must not come cannot be waited for, so a short pause gives it the chance to
    // appear. Seven cases must then have left exactly seven events.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(f.events.all().size(), std::size(cases));
    // The certificate was refused, not a later step.
    EXPECT_EQ(untrusted.record().handshakes.size(), 0u);
}

// Covers two kinds of missing connection: an id that was never connected and an id whose
// connection has ended. Neither may produce an event.
TEST(WsMng, DropsCommandsForConnectionsItDoesNotHave) {
    fake_ws::Server server;
    Fixture f;
    const WsId never = WsId::make(), ended = WsId::make();
    f.manager->send(never, text("lost"));
    f.manager->send(never, Close{});
    f.manager->send(ended, connect_to(server.url()));
    // Sent without waiting for the connection to open. Commands are taken in order, so the result
    // is still Connected and then Disconnected, not a cancelled connect.
    f.manager->send(ended, Close{});
    ASSERT_TRUE(f.events.wait_for(ended, 2));
    // Disconnected has been reported by now, so these two commands find no connection under the
    // id.
    f.manager->send(ended, text("after the end"));
    f.manager->send(ended, Close{});
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(f.events.of(never).empty());
    EXPECT_EQ(describe(f.events.of(ended)), (Lines{"Connected", "Disconnected"}));
}

// A Connect with the id of a live connection aborts it: the old one reports nothing more, and
// the new one keeps working once the old task has ended.
TEST(WsMng, ReplacesALiveConnectionWithTheSameId) {
    fake_ws::Server first;
    fake_ws::Server second;
    Fixture f;
    const WsId id = WsId::make();
    f.manager->send(id, connect_to(first.url()));
    f.manager->send(id, text("one"));
    ASSERT_TRUE(f.events.wait_for(id, 2));
    f.manager->send(id, connect_to(second.url()));
    // The first server sees its connection end although no Close was sent for it, which shows that
    // the new Connect ended it.
    ASSERT_TRUE(first.wait_for([](const auto& r) { return r.ended == 1; }));
    // The third event is the second Connected. A Disconnected from the replaced connection would
    // take its place here and show up in the comparison below.
    ASSERT_TRUE(f.events.wait_for(id, 3));
    f.manager->send(id, text("two"));
    ASSERT_TRUE(f.events.wait_for(id, 4));
    // Pushed from the replaced server; had the old connection survived, "late" would be reported
    // under the same id.
    first.push(Frame{Frame::Kind::Text, "late"});
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(describe(f.events.of(id)),
              (Lines{"Connected", "Received Text one", "Connected", "Received Text two"}));
    // Holds "two" alone: "one" went to the first server, and this connection is still open, so no
    // Close frame follows.
    EXPECT_EQ(second.record().received, (std::vector<Frame>{{Frame::Kind::Text, "two"}}));
}

// A server that ignores our close would hold the connection for ever; the connect's time-out
// bounds the wait.
TEST(WsMng, GivesUpOnACloseThatTheServerNeverAnswers) {
    fake_ws::Server server;
    Fixture f;
    const WsId id = WsId::make();
    // The limit bounds the connect too: short, but not so short that a loaded machine misses
    // it while connecting.
    f.manager->send(id, connect_to(server.url(), {}, 400ms));
    f.manager->send(id, text("first"));
    ASSERT_TRUE(f.events.wait_for(id, 2));
    server.stop_reading();  // once the next frame is in
    // The server still reads and echoes this one frame. Waiting for its echo makes sure that
    // reading has stopped before the Close is sent; otherwise the server might answer it.
    f.manager->send(id, text("last read"));
    ASSERT_TRUE(f.events.wait_for(id, 3));
    f.manager->send(id, Close{});
    // The 3 s bound leaves ample room above the 400 ms limit, yet ends sooner than the default 5
    // s.
    ASSERT_TRUE(f.events.wait_for(id, 4, 3s));
    EXPECT_EQ(describe(f.events.of(id)),
              (Lines{"Connected", "Received Text first", "Received Text last read",
                     "Disconnected connection timeout"}));
}

TEST(WsMng, ReportsAnOpenConnectionThatBreaks) {
    struct Case {
        std::string name;
        // Run against the server once the connection is up and has echoed a frame, so that the
        // fault hits an open connection and not the handshake.
        std::function<void(fake_ws::Server&)> fault;
        std::string ending;  // the start of the last event's text
    };
    const Case cases[] = {
        {"dropped without a close", [](fake_ws::Server& s) { s.drop(); }, "Disconnected"},
        {"text that is not UTF-8",
         [](fake_ws::Server& s) {
             // The bytes 0xff and 0xfe occur in no valid UTF-8 text, so the payload is refused
             // from its first byte.
             s.push(Frame{Frame::Kind::Text, "\xff\xfe"});
         },
         "Disconnected WebSocket error: The WebSocket frame payload was not valid utf8"},
        {"message over the size limit",
         [](fake_ws::Server& s) {
             // One byte more than 16 MiB: 16777217 bytes against 16777216, the smallest size that
             // is over the limit.
             s.push(Frame{Frame::Kind::Binary, std::string(16 * 1024 * 1024 + 1, 'x')});
         },
         "Disconnected WebSocket error: The WebSocket message exceeded"},
    };
    for (const auto& c : cases) {
        // Each case breaks its connection, so each gets a server and a manager of its own.
        fake_ws::Server server;
        Fixture f;
        const WsId id = WsId::make();
        f.manager->send(id, connect_to(server.url()));
        f.manager->send(id, text("up"));
        ASSERT_TRUE(f.events.wait_for(id, 2)) << c.name;
        c.fault(server);
        ASSERT_TRUE(f.events.wait_for(id, 3)) << c.name;
        const auto lines = describe(f.events.of(id));
        ASSERT_EQ(lines.size(), 3u) << c.name;
        // Compares the beginning alone. For the first case this accepts an end with or without an
        // error text, since both start with "Disconnected".
        EXPECT_TRUE(lines[2].starts_with(c.ending)) << c.name << ": " << lines[2];
    }
}

TEST(WsMng, EndsEveryConnectionWithoutEventsWhenDropped) {
    fake_ws::Server server;
    Fixture f;
    const WsId a = WsId::make(), b = WsId::make();
    for (WsId id : {a, b}) {
        f.manager->send(id, connect_to(server.url()));
        f.manager->send(id, text("x"));
        ASSERT_TRUE(f.events.wait_for(id, 2));
    }
    // Destroys the manager while the runtime and the events are still alive, so an event reported
    // during or after its end would be recorded and counted.
    f.manager.reset();
    ASSERT_TRUE(server.wait_for([](const auto& r) { return r.ended == 2; }));
    std::this_thread::sleep_for(30ms);
    // Two connections with Connected and one echo each make four; a Disconnected for either would
    // raise the count.
    EXPECT_EQ(f.events.all().size(), 4u);
}

TEST(WsMng, GivesOutIdsThatNeverRepeat) {
    const WsId first = WsId::make();
    // Exactly one more, which holds because nothing else makes an id between the two calls.
    EXPECT_EQ(WsId::make().value, first.value + 1);
    EXPECT_EQ(velmarin_wallet::ws_mng::debug_text(WsId{3}), "WsId(3)");
}

}  // namespace
