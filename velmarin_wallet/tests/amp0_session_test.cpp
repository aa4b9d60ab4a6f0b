// The AMP0 session fed with synthetic input: connecting and the URL table, every row of the
// received-message, timer and failure tables, calls, back-off, stop and the signer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/src/log.h"
#include "velmarin_wallet/tests/amp0_harness.h"

namespace {

using namespace amp0_test;
using namespace std::chrono_literals;
using amp0::State;
using amp0::WampId;
using velmarin_types::proxy_address::IpAddress;
using velmarin_types::proxy_address::ProxyAddress;
using velmarin_wallet::network::Network;

std::string connect_line() {
    return "Connect " + amp0::websocket_url(Network::Regtest, std::nullopt) +
           " [wamp.2.msgpack] 30 s";
}

// The parse result is dereferenced without a check, so ip must be a valid address literal.
ProxyAddress proxy(std::string_view ip, std::uint16_t port) {
    return ProxyAddress{*IpAddress::parse(ip), port};
}

// The text goes through codec::quoted, as some errors hold quotes themselves, for instance the one
// ending in Some("wamp.2.json").
std::string disconnected(std::string_view text) {
    return fmt::format("Event Disconnected({})", codec::quoted(text));
}

// Walks Stopped, Connecting, HelloSent. take() hands out the lines gathered since the previous
// take() and empties the list, so each comparison covers just the step before it, and an empty
// result means that the step had no effect.
TEST(Amp0Session, StartsOnceAndOpensWithHello) {
    Harness h;
    EXPECT_EQ(h.session.state(), State::Stopped);
    EXPECT_TRUE(h.take().empty());
    h.start();
    EXPECT_EQ(h.take(), (Lines{connect_line()}));
    EXPECT_EQ(h.session.state(), State::Connecting);
    h.start();
    EXPECT_TRUE(h.take().empty());

    h.feed(ws_mng::Connected{std::string(amp0::kSubprotocol)});
    EXPECT_EQ(h.session.state(), State::HelloSent);
    ASSERT_EQ(h.take(), (Lines{"Send Hello"}));
    // kept still holds the effects after take() has drained their lines, so the frame behind "Send
    // Hello" can be compared byte for byte with the encoded HELLO. std::get throws if the last
    // effect is of another kind, which fails the test.
    const auto& sent = std::get<ws_mng::Send>(std::get<amp0::effect::Ws>(h.kept.back()).command);
    EXPECT_EQ(std::get<ws_mng::Binary>(sent.message).data, msg::encode(msg::hello()));
    // A second Connected, and any start, change nothing; no timer guards the HELLO.
    h.feed(ws_mng::Connected{std::string(amp0::kSubprotocol)});
    h.start();
    EXPECT_TRUE(h.take().empty());
    EXPECT_EQ(h.session.state(), State::HelloSent);
}

TEST(Amp0Session, ChoosesTheOnionUrlOnlyThroughTheLocalOnionProxy) {
    struct Case {
        std::optional<ProxyAddress> proxy;
        bool onion;
    };
    const std::vector<Case> cases = {
        {std::nullopt, false},
        {proxy("127.0.0.1", 9050), true},
        {proxy("127.0.0.1", 9150), false},
        {proxy("127.0.0.2", 9050), false},
        {proxy("::1", 9050), false},
    };
    for (Network network : {Network::Mainnet, Network::Testnet}) {
        const std::string clear = amp0::websocket_url(network, std::nullopt);
        const std::string onion = amp0::websocket_url(network, proxy("127.0.0.1", 9050));
        EXPECT_TRUE(clear.starts_with("wss://") && clear.ends_with("/v2/ws")) << clear;
        EXPECT_TRUE(onion.starts_with("ws://") && onion.ends_with("/v2/ws")) << onion;
        for (const auto& c : cases) {
            EXPECT_EQ(amp0::websocket_url(network, c.proxy), c.onion ? onion : clear)
                << to_string(network) << " " << (c.proxy ? c.proxy->to_string() : "none");
        }
    }
    EXPECT_NE(amp0::websocket_url(Network::Mainnet, std::nullopt),
              amp0::websocket_url(Network::Testnet, std::nullopt));
    for (const auto& c : cases) {
        EXPECT_EQ(amp0::websocket_url(Network::Regtest, c.proxy),
                  amp0::websocket_url(Network::Regtest, std::nullopt));
    }
    // The proxy goes with the connection, whichever URL it carries.
    Harness h(watch_only(Network::Regtest, proxy("127.0.0.1", 9150)));
    h.start();
    EXPECT_EQ(h.take(), (Lines{connect_line() + " via socks5://127.0.0.1:9150"}));
}

// With a placeholder URL, start() goes straight to the failure path. No Connect line appears, and
// no "Close" either, unlike the faults of a real attempt. The retry timer is still armed, so the
// session ends up in WaitingToReconnect.
TEST(Amp0Session, APlaceholderServiceIsNeverContacted) {
    for (Network network : {Network::Mainnet, Network::Testnet}) {
        // A network whose URL is not a placeholder is skipped, so no session is started for it
        // here.
        if (!amp0::is_placeholder_url(amp0::websocket_url(network, std::nullopt))) continue;
        Harness h(watch_only(network));
        h.start();
        EXPECT_EQ(h.take(), (Lines{disconnected("connection error: no AMP0 service configured for "
                                                "this network"),
                                   "Timer 1 s"}));
        EXPECT_EQ(h.session.state(), State::WaitingToReconnect);
        // The retry looks at the URL again and fails the same way. The delay doubles from 1 s to 2
        // s, so this path shares the back-off of real connection failures.
        h.fire_last(1s);
        EXPECT_EQ(h.take(), (Lines{disconnected("connection error: no AMP0 service configured for "
                                                "this network"),
                                   "Timer 2 s"}));
    }
}

// Each row feeds one fault to a fresh session and expects the same three effects in the same
// order: Close, Disconnected with the row's text, then the first retry after 1 s. The text's
// prefix tells who is at fault: "connection error", "protocol error" or "backend error".
TEST(Amp0Session, FailsOnEveryConnectionFaultWithItsText) {
    struct Case {
        std::string name;
        bool hello_sent;  // the fault comes after HELLO, else while connecting
        ws_mng::Event event;
        std::string error;
    };
    std::vector<Case> cases;
    cases.push_back({"no subprotocol", false, ws_mng::Connected{},
                     "protocol error: unexpected subprotocol: None"});
    cases.push_back({"another subprotocol", false, ws_mng::Connected{"wamp.2.json"},
                     "protocol error: unexpected subprotocol: Some(\"wamp.2.json\")"});
    cases.push_back({"connect time-out", false, ws_mng::ConnectFailed{ws_mng::Timeout{}},
                     "connection error: connection timeout"});
    cases.push_back({"connect refused", false, ws_mng::ConnectFailed{ws_mng::WebSocket{"refused"}},
                     "connection error: WebSocket error: refused"});
    cases.push_back({"closed in order", true, ws_mng::Disconnected{},
                     "connection error: closed by the backend"});
    cases.push_back({"closed with an error", true,
                     ws_mng::Disconnected{ws_mng::Error{ws_mng::WebSocket{"reset"}}},
                     "connection error: WebSocket error: reset"});
    cases.push_back({"a text frame", true, ws_mng::Received{ws_mng::Text("{}")},
                     "protocol error: unexpected text frame"});
    // 0xc1 is the one marker byte that MessagePack leaves unused, so decoding stops before any
    // WAMP structure is looked at.
    cases.push_back({"an undecodable frame", true, raw({0xc1}),
                     "protocol error: invalid WAMP message: invalid marker 0xc1"});
    // This frame is well-formed MessagePack, an array that starts with the id 4. It passes the
    // first decoding step and fails only when the id is matched to a message type.
    cases.push_back({"a frame of no message", true,
                     raw(mp::encode(mp::Array{u(4), u(1), mp::Map{}})),
                     "protocol error: invalid WAMP message: unknown message id : 4"});
    cases.push_back({"abort", true, frame(msg::Abort{{}, "wamp.error.no_such_realm"}),
                     "backend error: wamp.error.no_such_realm"});
    cases.push_back({"goodbye", true, frame(msg::Goodbye{{}, "wamp.close.system_shutdown"}),
                     "backend error: wamp.close.system_shutdown"});
    // Type 32 marks an ERROR that answers a SUBSCRIBE. It fails the session although this session
    // has asked for no subscription, so the request id is not what decides. An ERROR of type 48
    // with an unknown id is merely logged, as a later test shows.
    cases.push_back(
        {"a refused subscription", true,
         frame(msg::Error{
             32, WampId{1}, {}, "wamp.error.not_authorized", std::nullopt, std::nullopt}),
         "backend error: subscribe failed: wamp.error.not_authorized"});
    // HELLO, SUBSCRIBE, UNSUBSCRIBE and CALL are messages a client sends, so receiving one breaks
    // the protocol. UNSUBSCRIBED is treated alike.
    cases.push_back({"a hello", true, frame(msg::hello()), "protocol error: unexpected message"});
    cases.push_back({"a subscribe", true, frame(msg::subscribe(WampId{1}, "t")),
                     "protocol error: unexpected message"});
    cases.push_back({"an unsubscribe", true, frame(msg::Unsubscribe{WampId{1}, WampId{2}}),
                     "protocol error: unexpected message"});
    cases.push_back({"an unsubscribed", true, frame(msg::Unsubscribed{WampId{1}}),
                     "protocol error: unexpected message"});
    cases.push_back({"a call", true, frame(msg::call(WampId{1}, "p", {})),
                     "protocol error: unexpected message"});
    for (auto& c : cases) {
        Harness h;
        h.start();
        // Rows about connecting are fed in Connecting, the others in HelloSent. The take() below
        // then drops the set-up lines, so that only the fault's effects are compared.
        if (c.hello_sent) h.feed(ws_mng::Connected{std::string(amp0::kSubprotocol)});
        h.take();
        // The event is moved out of the row, so after this only the name and the error text may be
        // read from it.
        h.feed(std::move(c.event));
        EXPECT_EQ(h.take(), (Lines{"Close", disconnected(c.error), "Timer 1 s"})) << c.name;
        EXPECT_EQ(h.session.state(), State::WaitingToReconnect) << c.name;
    }
}

// The login entry is the hook that WELCOME triggers. It must run once per opened session, and a
// second WELCOME is a protocol error that ends the session without running it again.
TEST(Amp0Session, WelcomeOpensTheSessionOnlyAfterHello) {
    Harness h;
    int logins = 0;
    // The state is checked inside the entry: the session has to be in SessionOpen before it hands
    // over control, since the entry may make calls straight away.
    h.session.set_login_entry([&](amp0::Amp0& self, Effects&) {
        ++logins;
        EXPECT_EQ(self.state(), State::SessionOpen);
    });
    {
        base::log::ScopedCapture logs;
        h.open();
        EXPECT_NE(logs.sink().text().find("WAMP session 77 opened"), std::string::npos);
    }
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(h.session.state(), State::SessionOpen);
    h.receive(msg::Welcome{WampId{78}, {}});
    EXPECT_EQ(h.take(),
              (Lines{"Close", disconnected("protocol error: unexpected welcome"), "Timer 1 s"}));
    EXPECT_EQ(logins, 1);
}

// None of these messages may produce an effect or change the state. An answer can arrive for a
// request the session does not know, and dropping the connection for it would end a working
// session.
TEST(Amp0Session, IgnoresPingsAndUnmatchedAnswersAndLogsThem) {
    Harness h;
    h.open();
    base::log::ScopedCapture logs;
    h.feed(ws_mng::Received{ws_mng::Ping()});
    h.receive(msg::Result{WampId{999999}, {}, msg::Args{}, std::nullopt});
    h.receive(msg::Error{48, WampId{999998}, {}, "x.refused", std::nullopt, std::nullopt});
    // Type 34 belongs neither to a call (48) nor to a subscription (32). It is logged with its
    // type and URI and, unlike type 32, does not fail the session.
    h.receive(msg::Error{34, WampId{5}, {}, "x.other", std::nullopt, std::nullopt});
    // The request id matches no subscription asked for, so subscription 4 must not be recorded,
    // and the event for it that follows has no effect.
    h.receive(msg::Subscribed{WampId{999997}, WampId{4}});
    h.receive(msg::Event{WampId{4}, WampId{5}, {}, msg::Args{}, std::nullopt});
    EXPECT_TRUE(h.take().empty());
    EXPECT_EQ(h.session.state(), State::SessionOpen);
    EXPECT_FALSE(h.session.subscribed(WampId{4}));
    const std::string text = logs.sink().text();
    for (const char* expected :
         {"result for an unknown request 999999", "error for an unknown request 999998: x.refused",
          "unexpected error message type 34: x.other"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text;
    }
}

// Covers the three ways a call can end. A result or a refusal goes to the continuation and leaves
// the session open, while a time-out resets the session, and that reset is what reaches the
// continuation.
TEST(Amp0Session, CallsAreAnsweredRefusedOrTimedOut) {
    Harness h;
    h.open();
    const std::string procedure = amp0::procedure("login.get_trezor_challenge");
    struct Case {
        std::string name;
        // The answer is built by a function because the request id is known only once the call has
        // been made.
        std::function<msg::Msg(WampId)> answer;
        std::string outcome;
    };
    // Empty args are a valid result ("ok 0"), but missing args are a protocol error. For a
    // refusal, the second argument is the reason if it is a string. Otherwise the error URI is
    // used: ["one", "the reason"] gives "the reason", while ["one", 2] gives "x.error".
    const std::vector<Case> cases = {
        {"a result",
         [](WampId id) {
             return msg::Result{id, {}, msg::Args{s("c"), u(1)}, std::nullopt};
         },
         "ok 2"},
        {"a result with empty args",
         [](WampId id) {
             return msg::Result{id, {}, msg::Args{}, std::nullopt};
         },
         "ok 0"},
        {"a result without args",
         [](WampId id) {
             return msg::Result{id, {}, std::nullopt, std::nullopt};
         },
         "protocol error: empty result"},
        {"refused with two strings",
         [](WampId id) {
             return msg::Error{48,          id, {}, "x.error", msg::Args{s("one"), s("the reason")},
                               std::nullopt};
         },
         "backend error: the reason"},
        {"refused with one argument",
         [](WampId id) {
             return msg::Error{48, id, {}, "x.error", msg::Args{s("one")}, std::nullopt};
         },
         "backend error: x.error"},
        {"refused with a second that is no string",
         [](WampId id) {
             return msg::Error{48, id, {}, "x.error", msg::Args{s("one"), u(2)}, std::nullopt};
         },
         "backend error: x.error"},
        {"refused without arguments",
         [](WampId id) { return msg::Error{48, id, {}, "x.error", std::nullopt, std::nullopt}; },
         "backend error: x.error"},
    };
    for (const auto& c : cases) {
        h.outcomes.clear();
        h.call(procedure, {s("address"), true});
        const WampId id = h.last_request();
        // The number in brackets is the argument count, here 2. The CALL is sent first and its 60
        // s time-out is started right after it.
        EXPECT_EQ(h.take(),
                  (Lines{fmt::format("Send Call {} {} [2]", id, procedure), "Timer 60 s"}))
            << c.name;
        // The timer's id is taken before the answer arrives, so that it can be fired afterwards,
        // as a time-out that was already on its way would be.
        const amp0::TimerId timeout = h.timer(60s);
        h.receive(c.answer(id));
        // Outcomes are numbered from 0 in the order of the calls, so the call just made has the
        // index h.calls - 1.
        EXPECT_EQ(h.outcomes, (std::vector<std::string>{"call " + std::to_string(h.calls - 1) +
                                                        ": " + c.outcome}))
            << c.name;
        // A refusal is the continuation's to judge: the session stays up, and the answered
        // call's time-out is forgotten.
        h.fire(timeout);
        EXPECT_TRUE(h.take().empty()) << c.name;
        EXPECT_EQ(h.session.state(), State::SessionOpen) << c.name;
        EXPECT_EQ(h.session.pending_calls(), 0u) << c.name;
    }

    // Unanswered for 60 s, a call fails the session, and the reset gives it the time-out.
    h.outcomes.clear();
    h.call(procedure);
    const WampId late = h.last_request();
    h.take();
    // The failure text is the same for both receivers: the continuation gets "request timeout" and
    // so does the Disconnected event.
    h.fire_last(60s);
    EXPECT_EQ(h.outcomes, (std::vector<std::string>{"call " + std::to_string(h.calls - 1) +
                                                    ": request timeout"}));
    EXPECT_EQ(h.take(), (Lines{"Close", disconnected("request timeout"), "Timer 1 s"}));
    // Its RESULT on the closed connection is an event of an old connection.
    h.receive(msg::Result{late, {}, msg::Args{}, std::nullopt});
    EXPECT_TRUE(h.take().empty());
    EXPECT_EQ(h.outcomes.size(), 1u);
}

// A call made while stopped sends nothing, yet it is kept as pending and its timer is started. Its
// continuation runs at the reset that stop() performs, even though the session was stopped
// already.
TEST(Amp0Session, ACallWithoutConnectionWaitsForItsTimeOut) {
    Harness h;
    h.call("x.y");
    EXPECT_EQ(h.take(), (Lines{"Timer 60 s"}));
    EXPECT_EQ(h.session.pending_calls(), 1u);
    // Stopped, the time-out fails nothing; the call waits for the next reset.
    h.fire_last(60s);
    EXPECT_TRUE(h.take().empty());
    EXPECT_TRUE(h.outcomes.empty());
    h.stop();
    EXPECT_EQ(h.outcomes, (std::vector<std::string>{"call 0: not connected"}));
}

// The continuations run in the order the calls were made, with the reason of the reset. Each then
// calls fail() with its own error. One Close, one Disconnected with the first reason and one timer
// show that these nested failures neither start a second reset nor replace the text.
TEST(Amp0Session, ResetRunsPendingCallsInRequestOrderAndDropsTheirFailures) {
    Harness h;
    h.open();
    std::vector<std::string> order;
    for (int i = 0; i < 3; ++i) {
        h.session.call(
            "p", {},
            [&order, i](amp0::Amp0& self, amp0::CallResult result, Effects& e) {
                order.push_back(fmt::format("{} {}", i, result.error().what()));
                // Failing again from inside the reset changes nothing.
                self.fail(amp0::Error{amp0::error::Protocol{"again"}}, e);
            },
            h.effects);
    }
    h.take();
    h.feed(ws_mng::Disconnected{});
    EXPECT_EQ(order, (std::vector<std::string>{"0 connection error: closed by the backend",
                                               "1 connection error: closed by the backend",
                                               "2 connection error: closed by the backend"}));
    EXPECT_EQ(h.take(), (Lines{"Close", disconnected("connection error: closed by the backend"),
                               "Timer 1 s"}));
}

// The delay doubles with each failed attempt and is capped: after 32 s would come 64 s, which
// becomes 60 s and stays there. Nine rounds show the doubling and three capped values.
TEST(Amp0Session, BacksOffUpToAMinuteAndStartsAgainFromOneSecond) {
    Harness h;
    h.start();
    std::vector<std::int64_t> delays;
    for (int i = 0; i < 9; ++i) {
        h.take();
        h.feed(ws_mng::ConnectFailed{ws_mng::Timeout{}});
        const auto lines = h.take();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1], disconnected("connection error: connection timeout"));
        // The timer is the last of the three effects, so it is the last entry in kept. Firing it
        // by its id starts the next attempt, whose Connect line closes the round.
        const auto& timer = std::get<amp0::effect::StartTimer>(h.kept.back());
        delays.push_back(std::chrono::duration_cast<std::chrono::seconds>(timer.duration).count());
        h.fire(timer.timer);
        EXPECT_EQ(h.take(), (Lines{connect_line()}));
    }
    EXPECT_EQ(delays, (std::vector<std::int64_t>{1, 2, 4, 8, 16, 32, 60, 60, 60}));

    // `start` only when stopped: then the delay is 1 s again.
    h.stop();
    h.start();
    h.feed(ws_mng::ConnectFailed{ws_mng::Timeout{}});
    EXPECT_EQ(h.take().back(), "Timer 1 s");

    // So it is after a login.
    Harness logged;
    logged.log_in_on_welcome();
    logged.start();
    logged.feed(ws_mng::ConnectFailed{ws_mng::Timeout{}});
    logged.fire_last(1s);
    logged.feed(ws_mng::ConnectFailed{ws_mng::Timeout{}});
    logged.fire_last(2s);
    // The 1 s and 2 s delays are used up, so 4 s would be next. Reaching Ready puts it back to 1
    // s, without a stop in between.
    EXPECT_EQ(logged.session.reconnect_delay(), 4s);
    logged.feed(ws_mng::Connected{std::string(amp0::kSubprotocol)});
    logged.receive(msg::Welcome{WampId{1}, {}});
    EXPECT_EQ(logged.session.state(), State::Ready);
    EXPECT_EQ(logged.session.reconnect_delay(), 1s);
}

// Every event carries the id of its connection, and a retry gets a new id. Without that check the
// late Connected would send a HELLO for a connection that is not up yet, and the late Disconnected
// would reset the new attempt.
TEST(Amp0Session, IgnoresEventsOfAnEarlierConnection) {
    Harness h;
    h.log_in_on_welcome();
    h.start();
    const amp0::WsId first = h.connection();
    h.feed(ws_mng::ConnectFailed{ws_mng::Timeout{}});
    h.fire_last(1s);
    const amp0::WsId second = h.connection();
    ASSERT_NE(first, second);
    h.take();
    base::log::ScopedCapture logs;
    h.feed_to(first, ws_mng::Connected{std::string(amp0::kSubprotocol)});
    h.feed_to(first, frame(msg::Welcome{WampId{1}, {}}));
    h.feed_to(first, ws_mng::Disconnected{});
    EXPECT_TRUE(h.take().empty());
    EXPECT_EQ(h.session.state(), State::Connecting);
    EXPECT_NE(logs.sink().text().find("ignore an event of an old connection"), std::string::npos);
    // The current one goes on.
    h.feed(ws_mng::Connected{std::string(amp0::kSubprotocol)});
    EXPECT_EQ(h.take(), (Lines{"Send Hello"}));
}

// After the login the session reports LoggedIn and then arms two repeating timers, 30 s for pings
// and 3000 s for the address list. Each is started again when it fires.
TEST(Amp0Session, EndsTheLoginWithItsTimersAndKeepsThemGoing) {
    Harness h;
    h.log_in_on_welcome();
    h.start();
    h.feed(ws_mng::Connected{std::string(amp0::kSubprotocol)});
    h.take();
    h.receive(msg::Welcome{WampId{1}, {}});
    const auto lines = h.take();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("Event LoggedIn { descriptor: ct(<hidden>,elwsh(multi(2,"))
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with("amp_id: \"amp-id\", subaccount: 3, last_index: 0 }"))
        << lines[0];
    EXPECT_EQ(lines[1], "Timer 30 s");
    EXPECT_EQ(lines[2], "Timer 3000 s");
    EXPECT_EQ(h.session.state(), State::Ready);
    ASSERT_TRUE(h.session.logged_in());
    EXPECT_EQ(h.session.logged_in()->second, "amp-id");

    // A ping every 30 s while each pong comes back.
    for (int i = 0; i < 3; ++i) {
        h.fire_last(30s);
        EXPECT_EQ(h.take(), (Lines{"Send Ping", "Timer 30 s"}));
        // The pong must arrive before the next tick; without it the following fire_last(30s) would
        // fail the session instead of sending another ping.
        h.feed(ws_mng::Received{ws_mng::Pong()});
    }
    // The address list is asked for again every 3000 s; only a failure of that call matters.
    const std::string refresh = amp0::procedure("addressbook.get_my_addresses");
    // The tick sends the call, starts that call's 60 s time-out and then arms the next 3000 s
    // tick, without waiting for the answer.
    h.fire_last(3000s);
    WampId id = h.last_request();
    EXPECT_EQ(h.take(), (Lines{fmt::format("Send Call {} {} [1]", id, refresh), "Timer 60 s",
                               "Timer 3000 s"}));
    // The content of the result is ignored, so a lone string is accepted here.
    h.receive(msg::Result{id, {}, msg::Args{s("not read")}, std::nullopt});
    EXPECT_TRUE(h.take().empty());
    h.fire_last(3000s);
    id = h.last_request();
    h.take();
    // Unlike a refused call in general, a refused refresh fails the session, because its
    // continuation decides so. The reset also forgets the account, so logged_in() is empty
    // afterwards.
    h.receive(msg::Error{48, id, {}, "x.gone", std::nullopt, std::nullopt});
    EXPECT_EQ(h.take(), (Lines{"Close", disconnected("backend error: x.gone"), "Timer 1 s"}));
    EXPECT_FALSE(h.session.logged_in());
}

// The first tick sends a ping and the second finds its pong still missing. Counted from the login,
// the ping goes out at 30 s and the session fails at 60 s.
TEST(Amp0Session, TwoPingPeriodsWithoutAPongFailTheSession) {
    Harness h;
    h.log_in_on_welcome();
    h.open();
    h.fire_last(30s);
    EXPECT_EQ(h.take(), (Lines{"Send Ping", "Timer 30 s"}));
    h.fire_last(30s);
    EXPECT_EQ(h.take(),
              (Lines{"Close", disconnected("connection error: no pong received"), "Timer 1 s"}));
}

TEST(Amp0Session, TimersOutsideTheirStatesDoNothing) {
    // Ping and refresh without a connection or an account, and timers nobody started.
    Harness h;
    h.session.set_account(account_descriptor(), "amp-id", 2);
    // Finishing a login on a session that was never started arms the timers with no connection
    // behind them, which is the state the ping tick must cope with.
    h.session.finish_login(h.effects);
    h.take();
    h.fire_last(30s);
    EXPECT_TRUE(h.take().empty());  // no connection: no ping and no new timer
    h.stop();
    h.take();
    // stop() has cleared the session, so the refresh tick finds nothing to ask for. The id fired
    // next was newly made and belongs to no timer.
    h.fire_last(3000s);
    h.fire(amp0::TimerId::make());
    EXPECT_TRUE(h.take().empty());
    // A reconnect timer that fires after a start is not in the map any more.
    Harness w;
    w.start();
    w.feed(ws_mng::ConnectFailed{ws_mng::Timeout{}});
    // The id is kept from before the stop. If the old timer still counted after the new start,
    // firing it would open a second connection beside the one in progress.
    const amp0::TimerId reconnect = w.timer(1s);
    w.stop();
    w.start();
    w.take();
    w.fire(reconnect);
    EXPECT_TRUE(w.take().empty());
    EXPECT_EQ(w.session.state(), State::Connecting);
}

// Stops a session with two calls, a subscription and a signer request open. The calls are told
// "not connected", the signer's continuation is dropped without being run, and the only effect is
// Close: a wanted stop reports no Disconnected and plans no retry.
TEST(Amp0Session, StopDuringALoginFailsCallsWithoutDisconnectedOrTimers) {
    Harness h;
    h.session.set_login_entry([&](amp0::Amp0& self, Effects& e) {
        h.call("one");
        h.call("two");
        self.subscribe("topic", e);
        self.ask_signer(
            amp0::signer_request::SignChallenge{"c"},
            [](amp0::Amp0&, amp0::SignerResponse, Effects&) {
                ADD_FAILURE() << "a stopped session ran its signer continuation";
            },
            e);
    });
    h.open();
    h.take();
    h.stop();
    EXPECT_EQ(h.take(), (Lines{"Close"}));
    EXPECT_EQ(h.outcomes,
              (std::vector<std::string>{"call 0: not connected", "call 1: not connected"}));
    EXPECT_EQ(h.session.state(), State::Stopped);
    EXPECT_EQ(h.session.pending_calls(), 0u);
    // Nothing that was started earlier does anything now.
    for (auto& effect : h.kept) {
        if (const auto* t = std::get_if<amp0::effect::StartTimer>(&effect)) h.fire(t->timer);
    }
    base::log::ScopedCapture logs;
    // The signer may still answer after the stop. With no continuation waiting, the answer is only
    // logged.
    h.answer(amp0::signer_response::SignChallenge{std::string("3044")});
    EXPECT_TRUE(h.take().empty());
    EXPECT_NE(logs.sink().text().find("ignore an unexpected signer response"), std::string::npos);
}

// Neither the wait for WELCOME nor the wait for the signer starts a timer, so the signer may take
// as long as it needs. What ends such a wait is the answer, or a reset such as a dropped
// connection.
TEST(Amp0Session, WaitsForWelcomeAndForTheSignerWithoutATimer) {
    Harness h;
    int answers = 0;
    h.session.set_login_entry([&](amp0::Amp0& self, Effects& e) {
        self.ask_signer(
            amp0::signer_request::AccountXpub{1},
            [&](amp0::Amp0&, amp0::SignerResponse response, Effects&) {
                ++answers;
                EXPECT_TRUE(std::holds_alternative<amp0::signer_response::AccountXpub>(response));
            },
            e);
    });
    h.start();
    h.feed(ws_mng::Connected{std::string(amp0::kSubprotocol)});
    // No WELCOME: nothing bounds state 3.
    EXPECT_EQ(h.take(), (Lines{connect_line(), "Send Hello"}));
    h.receive(msg::Welcome{WampId{1}, {}});
    EXPECT_EQ(h.take(), (Lines{"Signer AccountXpub { pointer: 1 }"}));
    EXPECT_EQ(h.session.state(), State::SessionOpen);
    // A refusal by the signer travels inside the AccountXpub response as its error value. The
    // session passes it on like a success and stays open, leaving the decision to the
    // continuation.
    h.answer(amp0::signer_response::AccountXpub{std::unexpected(std::string("declined"))});
    EXPECT_EQ(answers, 1);
    // The continuation runs once.
    h.answer(amp0::signer_response::AccountXpub{std::unexpected(std::string("declined"))});
    EXPECT_EQ(answers, 1);
    // A dropped connection ends the wait.
    h.feed(ws_mng::Disconnected{});
    EXPECT_EQ(h.take(), (Lines{"Close", disconnected("connection error: closed by the backend"),
                               "Timer 1 s"}));
}

// Two ids are involved: the request id that the session chose, and the subscription id that the
// backend assigns in its answer. A subscription counts only if the request id matches one still
// waiting, and that request is then used up.
TEST(Amp0Session, ConfirmsSubscriptionsItAskedFor) {
    Harness h;
    h.open();
    h.session.subscribe(amp0::procedure("txs.wallet_abc"), h.effects);
    const WampId id = h.last_request();
    EXPECT_EQ(h.take(),
              (Lines{fmt::format("Send Subscribe {} {}", id, amp0::procedure("txs.wallet_abc"))}));
    h.receive(msg::Subscribed{WampId{id.value + 1000}, WampId{41}});
    EXPECT_FALSE(h.session.subscribed(WampId{41}));
    h.receive(msg::Subscribed{id, WampId{42}});
    EXPECT_TRUE(h.session.subscribed(WampId{42}));
    // Confirmed once only.
    h.receive(msg::Subscribed{id, WampId{43}});
    EXPECT_FALSE(h.session.subscribed(WampId{43}));
    EXPECT_TRUE(h.take().empty());
    // Subscriptions belong to one connection, so a reset forgets them, and they have to be asked
    // for again on the next one.
    h.feed(ws_mng::Disconnected{});
    EXPECT_FALSE(h.session.subscribed(WampId{42}));
}

// Requests alternate between two sessions and between calls and subscriptions, and the ids must
// still rise strictly. Separate counters that start alike would give 1, 1, 2, 2 and fail, so the
// sessions have to draw from a common sequence.
TEST(Amp0Session, RequestIdsOfCallsAndSubscriptionsNeverRepeat) {
    Harness a;
    Harness b;
    a.open();
    b.open();
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 3; ++i) {
        a.call("p");
        ids.push_back(a.last_request().value);
        b.session.subscribe("t", b.effects);
        ids.push_back(b.last_request().value);
    }
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_GT(ids[i], ids[i - 1]);
}

TEST(Amp0Session, DebugTextsHideTheKeyTheUserNameAndThePassword) {
    Harness full_login(full());
    Harness watching;
    // The order matters: the checks at the end read texts[0] as the full login and texts[1] as the
    // watch-only one. The effects of a whole login are appended after these four.
    std::vector<std::string> texts = {
        amp0::debug_text(full_login.session.params()), amp0::debug_text(watching.session.params()),
        amp0::debug_text(signer_data()), amp0::debug_text(credentials())};
    watching.log_in_on_welcome();
    watching.open();
    for (const auto& effect : watching.kept) texts.push_back(amp0::debug_text(effect));
    const std::string key_text = account_descriptor().to_string();
    // The checksum covers the whole descriptor, blinding key included, so it depends on the key
    // and must stay out of debug texts too. It is the part after the last '#'. Without a '#', npos
    // + 1 wraps to 0 and the search would be for the whole descriptor.
    const std::string checksum = key_text.substr(key_text.rfind('#') + 1);
    for (const auto& text : texts) {
        EXPECT_EQ(text.find(kBlindingKey), std::string::npos) << text;
        EXPECT_EQ(text.find(kUser), std::string::npos) << text;
        EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
        EXPECT_EQ(text.find(checksum), std::string::npos) << text;
    }
    // These checks guard against passing by leaving the fields out altogether: the names must be
    // present, with <hidden> in place of the values.
    EXPECT_NE(
        texts[0].find("Full { credentials: Credentials { username: <hidden>, password: <hidden> }"),
        std::string::npos)
        << texts[0];
    EXPECT_NE(texts[0].find("master_blinding_key: <hidden>"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("descriptor: ct(<hidden>,elwsh("), std::string::npos) << texts[1];
}

}  // namespace
