// The trading-server session as a state machine, without any network: scripted inputs against
// the effects they must produce.
#include "velmarin_wallet/src/server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/src/log.h"
#include "velmarin_api/src/endpoint.h"
#include "velmarin_api/src/message.h"

namespace {

using namespace std::chrono_literals;
using velmarin_api::Method;
using velmarin_wallet::server::Config;
using velmarin_wallet::server::Duration;
using velmarin_wallet::server::Effect;
using velmarin_wallet::server::Effects;
using velmarin_wallet::server::ReqId;
using velmarin_wallet::server::Server;
using velmarin_wallet::server::State;
using velmarin_wallet::server::TimerId;
using velmarin_wallet::server::WsId;
namespace effect = velmarin_wallet::server::effect;
namespace event = velmarin_wallet::server::event;
namespace input = velmarin_wallet::server::input;
namespace ws_mng = velmarin_wallet::ws_mng;

// Long and distinctive, so that a search of the logs cannot hit it by chance.
constexpr std::string_view kKey =
    "5ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7";

Config config(std::string url = "wss://trade.test") {
    Config c;
    c.url = std::move(url);
    c.user_agent = "VelmarinDesktop";
    c.version = "0.1.0";
    c.api_key = base::Secret<std::string>(std::string(kKey));
    return c;
}

velmarin_api::Request ping_request() {
    return velmarin_api::Request::make<Method::Ping>();
}

// One line per effect, so that whole sequences compare at a glance.
std::string describe(const Effect& effect) {
    if (const auto* ws = std::get_if<effect::Ws>(&effect)) {
        if (const auto* connect = std::get_if<ws_mng::Connect>(&ws->command)) {
            return "Connect " + connect->params->url;
        }
        if (std::holds_alternative<ws_mng::Close>(ws->command)) return "Close";
        // By now Connect and Close are ruled out, so the command is a Send; std::get would throw
        // on anything else and fail the test.
        const auto& message = std::get<ws_mng::Send>(ws->command).message;
        if (const auto* text = std::get_if<ws_mng::Text>(&message)) return "Send " + text->data;
        if (const auto* ping = std::get_if<ws_mng::Ping>(&message)) {
            // The payload is made visible because the session's own pings are expected to carry
            // none.
            return ping->data.empty() ? "Ping" : "Ping with data";
        }
        return "Send other";
    }
    // Cut to whole seconds, so a delay of 1.5 s would also read as "Timer 1s".
    if (const auto* timer = std::get_if<effect::StartTimer>(&effect)) {
        return fmt::format(
            "Timer {}s", std::chrono::duration_cast<std::chrono::seconds>(timer->duration).count());
    }
    const auto& e = std::get<effect::Event>(effect).event;
    if (std::holds_alternative<event::Connected>(e)) return "Connected";
    if (const auto* lost = std::get_if<event::Disconnected>(&e))
        return "Disconnected: " + lost->error;
    if (const auto* answer = std::get_if<event::Response>(&e)) {
        const auto& result = *answer->result;
        if (const auto* error = std::get_if<velmarin_wallet::server::Error>(&result)) {
            return fmt::format("Response {}: {}", answer->req_id.value, error->what());
        }
        return fmt::format(
            "Response {}: {}", answer->req_id.value,
            velmarin_api::to_string(std::get<velmarin_api::Response>(result).method()));
    }
    return "Notification";
}

std::vector<std::string> describe(const Effects& effects) {
    std::vector<std::string> lines;
    for (const auto& effect : effects) lines.push_back(describe(effect));
    return lines;
}

// The doubled braces are fmt's way to write a single one. answer_text(3, kPong) gives
// {"Response":[{"Int":3},{"Ok":{"Ping":null}}]}.
std::string answer_text(std::int64_t id, std::string_view result) {
    return fmt::format(R"({{"Response":[{{"Int":{}}},{}]}})", id, result);
}
// Only the result half of an answer; answer_text puts the id in front of it.
constexpr std::string_view kPong = R"({"Ok":{"Ping":null}})";
constexpr std::string_view kLoginOk = R"({"Ok":{"LoginClient":{"cookie":"c00k1e"}}})";

// A session with what a caller would keep beside it: the connection it uses and the timers it
// was asked to start.
class Session {
public:
    // Nothing happens on construction: the server stays stopped until start, and some tests rely
    // on that.
    explicit Session(Config c = config()) : server(std::move(c)) {}

    Effects start() {
        return absorb([&](Effects& e) { server.start(e); });
    }
    Effects stop() {
        return absorb([&](Effects& e) { server.stop(e); });
    }
    Effects request(std::uint64_t req_id, velmarin_api::Request r = ping_request()) {
        return absorb([&](Effects& e) { server.request(ReqId{req_id}, std::move(r), e); });
    }
    // Speaks for the connection opened last. ws keeps its value after a failure, so until the
    // reconnect this sends events from the failed connection.
    Effects feed(ws_mng::Event event) { return feed_from(ws, std::move(event)); }
    Effects feed_from(WsId from, ws_mng::Event event) {
        return absorb([&](Effects& e) { server.update(input::Ws{from, std::move(event)}, e); });
    }
    Effects text(std::string text) { return feed(ws_mng::Received{ws_mng::Text(std::move(text))}); }
    Effects answer(std::int64_t id, std::string_view result) {
        return text(answer_text(id, result));
    }
    // Takes any timer, also one that the session has forgotten, which is how the tests show that
    // outdated timers do nothing.
    Effects fire(TimerId timer) {
        return absorb([&](Effects& e) { server.update(input::Timer{timer}, e); });
    }
    // Fires the last timer started with `duration`.
    Effects fire_last(Duration duration) {
        // Newest first, because timers is never cleared. With a login and one request, two timers
        // of 60 s are noted, and the request's is the one found.
        for (auto it = timers.rbegin(); it != timers.rend(); ++it) {
            if (it->second == duration) return fire(it->first);
        }
        ADD_FAILURE() << "no timer of " << duration.count() << " ns";
        return {};
    }
    // Start, open and log in: the session is then ready. Requests are numbered from `next_id`.
    Effects ready() {
        Effects all = start();
        append(all, feed(ws_mng::Connected{}));
        // Feeding Connected made the session send its login, which moved next_id on by one, so the
        // login's id is next_id - 1. In a new session that is 1.
        append(all, answer(next_id - 1, kLoginOk));
        return all;
    }
    // Without an error inside, this is the server closing the connection in an orderly way.
    Effects fail() { return feed(ws_mng::Disconnected{}); }

    static void append(Effects& to, Effects more) {
        for (auto& e : more) to.push_back(std::move(e));
    }

    // Public so that a test can ask for the state. Calls that produce effects should go through
    // the methods above, or ws, timers and next_id fall behind.
    Server server;
    WsId ws{};
    std::vector<std::pair<TimerId, Duration>> timers;
    std::int64_t next_id = 1;  // the id the session's next request will carry

private:
    template <class F>
    Effects absorb(F call) {
        // Effects are noted and handed back, not carried out: no socket is opened and no clock
        // runs, so a test decides what happens next.
        Effects effects;
        call(effects);
        for (const auto& effect : effects) {
            if (const auto* w = std::get_if<effect::Ws>(&effect)) {
                // Only Connect changes the current connection. A Close names the one being given
                // up and is followed by a new Connect later, if at all.
                if (std::holds_alternative<ws_mng::Connect>(w->command)) ws = w->ws;
                if (const auto* send = std::get_if<ws_mng::Send>(&w->command)) {
                    // Counts the text messages, which are the requests, the login included.
                    // Keep-alive pings go out as websocket pings and take no id.
                    if (std::holds_alternative<ws_mng::Text>(send->message)) ++next_id;
                }
            } else if (const auto* t = std::get_if<effect::StartTimer>(&effect)) {
                timers.emplace_back(t->timer, t->duration);
            }
        }
        return effects;
    }
};

std::string path_url(std::string_view base) {
    return fmt::format("{}/{}", base, velmarin_api::kWsPathSegment);
}

// The whole message as text, so the order of the fields and the null cookie are part of the
// expectation. Each %-free pair of doubled braces is one brace in the result.
std::string login_text(std::int64_t id) {
    return fmt::format(R"({{"Request":[{{"Int":{}}},{{"LoginClient":{{"api_key":"{}",)"
                       R"("cookie":null,"user_agent":"VelmarinDesktop","version":"0.1.0"}}}}]}})",
                       id, kKey);
}

using Lines = std::vector<std::string>;

TEST(ServerSession, ConnectsToTheBaseUrlWithOneSlashBeforeThePath) {
    for (std::string base : {"wss://trade.test", "wss://trade.test/", "wss://trade.test///"}) {
        Session s(config(base));
        auto effects = s.start();
        // A single effect: the session starts no timer of its own for the connect, since the 30 s
        // limit travels in the parameters.
        ASSERT_EQ(effects.size(), 1u) << base;
        const auto& connect = std::get<ws_mng::Connect>(std::get<effect::Ws>(effects[0]).command);
        EXPECT_EQ(connect.params->url, path_url("wss://trade.test")) << base;
        EXPECT_TRUE(connect.params->protocols.empty());
        EXPECT_EQ(connect.params->timeout, 30s);
        EXPECT_EQ(connect.params->proxy, std::nullopt);
        EXPECT_EQ(s.server.state(), State::Connecting);
    }
}

TEST(ServerSession, ConnectsThroughTheConfiguredProxy) {
    auto c = config();
    // Given without a scheme, the address is read as a SOCKS5 proxy, which is why the text below
    // has one.
    c.proxy = velmarin_types::proxy_address::ProxyAddress::parse("127.0.0.1:9050").value();
    Session s(std::move(c));
    auto effects = s.start();
    const auto& connect = std::get<ws_mng::Connect>(std::get<effect::Ws>(effects.at(0)).command);
    EXPECT_EQ(connect.params->proxy->to_string(), "socks5://127.0.0.1:9050");
}

TEST(ServerSession, LogsInAfterTheConnectWithTheConfiguredClient) {
    base::log::ScopedCapture logs;
    Session s;
    s.start();
    // An open socket is not yet reported as Connected. The session first sends its login, with id
    // 1 and the 60 s limit of any request.
    EXPECT_EQ(describe(s.feed(ws_mng::Connected{})), (Lines{"Send " + login_text(1), "Timer 60s"}));
    EXPECT_EQ(s.server.state(), State::LoggingIn);

    // The answer brings the Connected event and starts the 30 s ping timer. The login's 60 s timer
    // is left to expire without effect.
    EXPECT_EQ(describe(s.answer(1, kLoginOk)), (Lines{"Connected", "Timer 30s"}));
    EXPECT_EQ(s.server.state(), State::Ready);
    const auto text = logs.sink().text();
    EXPECT_NE(text.find("connected to " + path_url("wss://trade.test")), std::string::npos);
    EXPECT_NE(text.find("server connection ready"), std::string::npos);
    // A record logged under another target would escape anyone who filters by this one.
    for (const auto& record : logs.sink().records()) {
        EXPECT_EQ(record.target, "velmarin_wallet::server");
    }
}

TEST(ServerSession, SendsNoKeyWhenNoneIsConfigured) {
    auto c = config();
    // A missing key does not hold back the login: it is sent with null in the key's place.
    c.api_key.reset();
    Session s(std::move(c));
    s.start();
    const auto lines = describe(s.feed(ws_mng::Connected{}));
    EXPECT_NE(lines.at(0).find(R"({"LoginClient":{"api_key":null,"cookie":null,)"),
              std::string::npos);
}

// The login's outcome is not checked: whatever the server says, the session goes on as ready.
TEST(ServerSession, EndsEveryLoginExchangeReady) {
    struct Case {
        std::string name;
        // Runs one way for the login to end and returns the effects of that last step, which must
        // be the same in all cases.
        std::function<Effects(Session&)> outcome;
        std::string log;  // expected in the captured lines
        base::log::Level level;
    };
    const Case cases[] = {
        {"accepted", [](Session& s) { return s.answer(1, kLoginOk); }, "server connection ready",
         base::log::Level::Info},
        {"refused",
         [](Session& s) {
             return s.answer(1, R"({"Err":{"code":"UnknownToken","message":"unknown key"}})");
         },
         "LoginClient failed: server error: UnknownToken: unknown key", base::log::Level::Warn},
        {"timed out", [](Session& s) { return s.fire_last(60s); },
         "LoginClient failed: request timeout", base::log::Level::Warn},
        {"answered with another result", [](Session& s) { return s.answer(1, kPong); },
         "unexpected LoginClient response", base::log::Level::Error},
    };
    for (const auto& c : cases) {
        base::log::ScopedCapture logs;
        Session s;
        s.start();
        s.feed(ws_mng::Connected{});
        // The outcome shows only in the log. The model hears the same Connected, and the pings
        // start, whether or not the server accepted the login.
        EXPECT_EQ(describe(c.outcome(s)), (Lines{"Connected", "Timer 30s"})) << c.name;
        EXPECT_EQ(s.server.state(), State::Ready) << c.name;
        bool found = false;
        for (const auto& record : logs.sink().records()) {
            // Text and level have to match in the same record; a right message at a wrong level
            // does not count.
            if (record.message == c.log && record.level == c.level) found = true;
        }
        EXPECT_TRUE(found) << c.name << "\n" << logs.sink().text();
    }
}

TEST(ServerSession, AnswersRequestsAtOnceUnlessReady) {
    struct Case {
        std::string name;
        // Brings a new session into the state under test; its effects are of no interest here.
        std::function<void(Session&)> bring;
    };
    const Case cases[] = {
        {"before start", [](Session&) {}},
        {"while connecting", [](Session& s) { s.start(); }},
        {"while logging in",
         [](Session& s) {
             s.start();
             s.feed(ws_mng::Connected{});
         }},
        {"while waiting to reconnect",
         [](Session& s) {
             s.ready();
             s.fail();
         }},
        {"after stop",
         [](Session& s) {
             s.ready();
             s.stop();
         }},
    };
    for (const auto& c : cases) {
        Session s;
        c.bring(s);
        // The single line also says what does not happen: nothing is sent, no time-out starts, and
        // the request is not queued for a later connection. The caller has to ask again once
        // connected.
        EXPECT_EQ(describe(s.request(7)), (Lines{"Response 7: not connected"})) << c.name;
    }
}

TEST(ServerSession, StartsOnlyWhenStopped) {
    // One session walks through connecting, logging in, ready and waiting. A second start in any
    // of them must do nothing, as another Connect would leave two connections open.
    Session s;
    EXPECT_EQ(s.start().size(), 1u);
    EXPECT_TRUE(s.start().empty());
    s.feed(ws_mng::Connected{});
    EXPECT_TRUE(s.start().empty());
    s.answer(1, kLoginOk);
    EXPECT_TRUE(s.start().empty());
    s.fail();
    EXPECT_TRUE(s.start().empty()) << "waiting to reconnect is not stopped";
}

TEST(ServerSession, StartsAgainAfterStopWithTheFirstBackoff) {
    Session s;
    s.start();
    s.fail();
    // The reconnect has to run between the failures: the delay grows from 1 s to 2 s only when the
    // new connection fails as well.
    s.fire_last(1s);
    s.fail();  // the back-off is 4 s now
    s.stop();
    EXPECT_EQ(s.server.state(), State::Stopped);
    EXPECT_EQ(describe(s.start()), (Lines{"Connect " + path_url("wss://trade.test")}));
    // Had stop kept the back-off, this would read "Timer 4s".
    EXPECT_EQ(describe(s.fail()),
              (Lines{"Close", "Disconnected: connection error: closed by the server", "Timer 1s"}));
}

TEST(ServerSession, SendsRequestsAndPassesTheirAnswersOn) {
    Session s;
    s.ready();
    // The ids on the wire go on from the login's 1, so request 40 travels as 2 and request 41 as
    // 3.
    EXPECT_EQ(describe(s.request(40)),
              (Lines{R"(Send {"Request":[{"Int":2},{"Ping":null}]})", "Timer 60s"}));
    EXPECT_EQ(describe(s.request(41)),
              (Lines{R"(Send {"Request":[{"Int":3},{"Ping":null}]})", "Timer 60s"}));
    // Answered in reverse order, so the match must go by the wire id and not by the order of
    // sending.
    EXPECT_EQ(describe(s.answer(3, kPong)), (Lines{"Response 41: Ping"}));
    EXPECT_EQ(describe(s.answer(2, R"({"Err":{"code":"ServerError","message":"busy"}})")),
              (Lines{"Response 40: server error: ServerError: busy"}));
    // The time-outs of answered requests expire without effect.
    EXPECT_TRUE(s.fire(s.timers[s.timers.size() - 1].first).empty());
    // The last two timers are the limits of requests 41 and 40. Firing them must not answer either
    // request a second time.
    EXPECT_TRUE(s.fire(s.timers[s.timers.size() - 2].first).empty());
}

TEST(ServerSession, DropsAnswersItCannotMatch) {
    base::log::ScopedCapture logs;
    Session s;
    s.ready();
    s.request(5);  // id 2
    // Picks the request's timer and not the login's of the same length, as the newer one is found
    // first. The request leaves the pending list here, so id 2 is unknown afterwards.
    EXPECT_EQ(describe(s.fire_last(60s)), (Lines{"Response 5: request timeout"}));
    EXPECT_TRUE(s.answer(2, kPong).empty()) << "an answer after the time-out";
    EXPECT_TRUE(s.answer(99, kPong).empty());
    // An id may be a string in the protocol, but the session gives out integers only, so this one
    // parses and still matches nothing.
    EXPECT_TRUE(s.text(R"({"Response":[{"String":"x"},{"Ok":{"Ping":null}}]})").empty());
    EXPECT_TRUE(
        s.text(R"({"Response":[null,{"Err":{"code":"ParseError","message":"?"}}]})").empty());
    // An answer without a match is logged and dropped. It is no protocol error, so the connection
    // stays up, unlike with a message that cannot be parsed.
    EXPECT_EQ(s.server.state(), State::Ready);
    const auto text = logs.sink().text();
    EXPECT_NE(text.find("response for an unknown request Int(2)"), std::string::npos) << text;
    EXPECT_NE(text.find("response for an unknown request Int(99)"), std::string::npos);
    EXPECT_NE(text.find("response for an unknown request String(\"x\")"), std::string::npos);
    EXPECT_NE(text.find("response without a request id: Err("), std::string::npos) << text;
}

TEST(ServerSession, PassesNotificationsOn) {
    Session s;
    s.ready();
    auto effects = s.text(R"({"Notification":{"SubscribedValue":{"value":)"
                          R"({"PegOutMinAmount":{"min_amount":100000}}}}})");
    // Passed on as the only effect, with its content still typed, and without any request having
    // asked for it.
    ASSERT_EQ(effects.size(), 1u);
    const auto& pushed = std::get<event::Notification>(std::get<effect::Event>(effects[0]).event);
    EXPECT_TRUE(
        std::holds_alternative<velmarin_api::SubscribedValueNotification>(*pushed.notification));
}

TEST(ServerSession, IgnoresAConnectedItDidNotWaitFor) {
    Session s;
    s.start();
    s.feed(ws_mng::Connected{});
    // Acting on it would send a second login, or in the ready state log in again on a connection
    // that is already in use.
    EXPECT_TRUE(s.feed(ws_mng::Connected{}).empty()) << "logging in";
    s.answer(1, kLoginOk);
    EXPECT_TRUE(s.feed(ws_mng::Connected{}).empty()) << "ready";
    EXPECT_EQ(s.server.state(), State::Ready);
}

TEST(ServerSession, IgnoresEventsOfOtherConnections) {
    base::log::ScopedCapture logs;
    Session s;
    s.ready();
    // Kept before the reconnect, which replaces s.ws with the id of the new connection.
    const WsId old = s.ws;
    s.fail();
    EXPECT_TRUE(s.feed_from(old, ws_mng::Disconnected{}).empty()) << "while waiting";
    s.fire_last(1s);
    // Each Connect takes a new id; were it reused, a late event of the old connection could not be
    // told apart.
    ASSERT_NE(s.ws, old);
    EXPECT_TRUE(s.feed_from(old, ws_mng::Connected{}).empty());
    // From the current connection a binary frame would be a protocol error and end it, so the
    // empty result shows that the id is checked before the content.
    EXPECT_TRUE(s.feed_from(old, ws_mng::Received{ws_mng::Binary()}).empty());
    EXPECT_EQ(s.server.state(), State::Connecting);
    EXPECT_NE(logs.sink().text().find("ignore an event of an old connection"), std::string::npos);
}

// Each failure closes the connection, fails what was pending with its own error, tells the
// model and schedules the reconnect.
TEST(ServerSession, FailsOnEveryBrokenConnection) {
    struct Case {
        std::string name;
        ws_mng::Event event;
        std::string error;
    };
    const auto message = [](std::string text) {
        return ws_mng::Received{ws_mng::Text(std::move(text))};
    };
    // The positions can be checked by counting. The answer to id 2 is 45 characters long, then
    // comes a space, so the stray x is at column 47. The unknown name "Answer" ends with its
    // closing quote at column 9.
    const Case cases[] = {
        {"closed", ws_mng::Disconnected{}, "connection error: closed by the server"},
        {"broken", ws_mng::Disconnected{ws_mng::Error{ws_mng::WebSocket{"reset"}}},
         "connection error: WebSocket error: reset"},
        {"binary", ws_mng::Received{ws_mng::Binary(base::Bytes{1, 2})},
         "protocol error: unexpected binary frame"},
        {"not JSON", message("{"),
         "protocol error: invalid server message: EOF while parsing a value at line 1 column 1"},
        {"trailing text", message(answer_text(2, kPong) + " x"),
         "protocol error: invalid server message: trailing characters at line 1 column 47"},
        {"unknown shape", message(R"({"Answer":1})"),
         "protocol error: invalid server message: unknown variant `Answer`, expected `Response` or "
         "`Notification` at line 1 column 9"},
    };
    for (const auto& c : cases) {
        base::log::ScopedCapture logs;
        Session s;
        s.ready();
        // Two pending requests, to show that each gets its own answer and that they come in the
        // order of sending.
        s.request(1);
        s.request(2);
        auto event = c.event;
        // The order is part of the contract: the model has the outcome of every pending request
        // before it hears of the disconnect. The delay is 1 s because the login had finished.
        EXPECT_EQ(describe(s.feed(std::move(event))),
                  (Lines{"Close", "Response 1: " + c.error, "Response 2: " + c.error,
                         "Disconnected: " + c.error, "Timer 1s"}))
            << c.name;
        EXPECT_EQ(s.server.state(), State::Waiting) << c.name;
        EXPECT_NE(logs.sink().text().find("server connection failed: " + c.error),
                  std::string::npos)
            << c.name;
    }
}

TEST(ServerSession, FailsWhenTheConnectFails) {
    Session s;
    s.start();
    // Close is sent even though the connection never opened, so the manager is told to drop it in
    // any case. A connect that fails is then treated like a connection that breaks.
    EXPECT_EQ(describe(s.feed(ws_mng::ConnectFailed{ws_mng::Error{ws_mng::Timeout{}}})),
              (Lines{"Close", "Disconnected: connection error: connection timeout", "Timer 1s"}));
    EXPECT_EQ(describe(s.fire_last(1s)), (Lines{"Connect " + path_url("wss://trade.test")}));
}

TEST(ServerSession, WaitsLongerAfterEachFailureUntilALoginFinishes) {
    Session s;
    s.start();
    std::vector<std::string> delays;
    // Fails the connection and at once fires the timer that this started, the newest in the list.
    // The session is connecting again when the lambda returns, ready for the next failure.
    const auto failure_delay = [&] {
        auto lines = describe(s.fail());
        s.fire_last(s.timers.back().second);  // the reconnect
        return lines.back();
    };
    for (int k = 0; k < 9; ++k) delays.push_back(failure_delay());
    // The delay doubles from 1 s up to 32 s; the next step would be 64 s and is held at 60 s from
    // then on.
    EXPECT_EQ(delays, (Lines{"Timer 1s", "Timer 2s", "Timer 4s", "Timer 8s", "Timer 16s",
                             "Timer 32s", "Timer 60s", "Timer 60s", "Timer 60s"}));

    // An open socket alone does not reset the back-off; a finished login does.
    s.feed(ws_mng::Connected{});
    EXPECT_EQ(failure_delay(), "Timer 60s");
    s.feed(ws_mng::Connected{});
    // The login's id is taken from the counter because ids run on across connections: the login
    // sent above, which got no answer, had 1, and this one has 2.
    s.answer(s.next_id - 1, kLoginOk);
    EXPECT_EQ(failure_delay(), "Timer 1s");
    // The second value shows that the doubling starts afresh as well, not just the first delay.
    EXPECT_EQ(failure_delay(), "Timer 2s");
}

TEST(ServerSession, PingsAndFailsWithoutAPong) {
    Session s;
    s.ready();
    // Every firing does two things: it checks that the previous ping was answered, then sends the
    // next and restarts the timer. The first has no earlier ping to check.
    EXPECT_EQ(describe(s.fire_last(30s)), (Lines{"Ping", "Timer 30s"}));
    EXPECT_TRUE(s.feed(ws_mng::Received{ws_mng::Pong()}).empty());
    EXPECT_EQ(describe(s.fire_last(30s)), (Lines{"Ping", "Timer 30s"}));
    // A ping from the server does not count as the missing pong, although it shows some life, so
    // the next firing ends the connection.
    EXPECT_TRUE(s.feed(ws_mng::Received{ws_mng::Ping()}).empty()) << "the manager answers pings";
    EXPECT_EQ(describe(s.fire_last(30s)),
              (Lines{"Close", "Disconnected: connection error: no pong received", "Timer 1s"}));
}

TEST(ServerSession, StopAnswersPendingRequestsInSendOrderWithoutDisconnected) {
    Session s;
    s.ready();
    // Deliberately unsorted, so that the order of sending (30, 10, 20) differs from both the
    // sorted order and its reverse.
    for (std::uint64_t r : {30, 10, 20}) s.request(r);
    // No Disconnected and no timer: the caller asked for the stop, so it needs no notice, and
    // nothing is to reconnect. The pending requests are still answered, so no caller is left
    // waiting.
    EXPECT_EQ(describe(s.stop()),
              (Lines{"Close", "Response 30: not connected", "Response 10: not connected",
                     "Response 20: not connected"}));
    EXPECT_EQ(s.server.state(), State::Stopped);
    // Every timer was forgotten: ping, time-outs, and a reconnect scheduled before.
    for (const auto& [timer, duration] : s.timers) EXPECT_TRUE(s.fire(timer).empty());
    EXPECT_TRUE(s.stop().empty()) << "a second stop has nothing to close";
}

TEST(ServerSession, IgnoresAReconnectTimerAfterStop) {
    Session s;
    s.start();
    s.fail();
    s.stop();
    // The timer was started before the stop and cannot be called back, so the session must ignore
    // it. Otherwise it would open a connection after being stopped.
    EXPECT_TRUE(s.fire_last(1s).empty());
    EXPECT_EQ(s.server.state(), State::Stopped);
}

TEST(ServerSession, DropsALoginPendingAtAFailure) {
    Session s;
    s.start();
    s.feed(ws_mng::Connected{});
    // There is no Response line, since the login is the session's own request and no caller waits
    // for it.
    EXPECT_EQ(describe(s.fail()),
              (Lines{"Close", "Disconnected: connection error: closed by the server", "Timer 1s"}));
    // The answer comes from the failed connection while the session waits to reconnect, and must
    // not make it ready.
    EXPECT_TRUE(s.answer(1, kLoginOk).empty());
}

TEST(ServerSession, KeepsTheKeyOutOfTheLogs) {
    base::log::ScopedCapture logs;
    // The steps below pass through the places that log: the login, a time-out, an answer with an
    // unknown id that itself holds a login result, and the stop.
    Session s;
    s.ready();
    s.request(1);
    s.fire_last(60s);
    s.answer(99, kLoginOk);
    s.stop();
    EXPECT_EQ(logs.sink().text().find(kKey), std::string::npos) << logs.sink().text();
}

// Ids are unique across sessions, not just within one, so events and timers of two sessions in the
// same process cannot be mistaken for each other.
TEST(ServerSession, TakesEveryIdFromTheProcessCounters) {
    Session a, b;
    a.start();
    b.start();
    EXPECT_NE(a.ws, b.ws);
    a.feed(ws_mng::Connected{});
    b.feed(ws_mng::Connected{});
    EXPECT_NE(a.timers.back().first, b.timers.back().first);
}

}  // namespace
