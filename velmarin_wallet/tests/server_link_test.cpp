// The session with the real websocket manager against the fake trading server. The test stands in
// for the application core: it executes the session's effects, routes the connection events back,
// and fires the session's timers itself, so that no test waits for a time-out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/src/log.h"
#include "platform/net/src/tls.h"
#include "testing/fakes/fake_trading_server/src/server.h"
#include "testing/support/test_ca/src/test_ca.h"
#include "velmarin_api/src/endpoint.h"
#include "velmarin_wallet/src/server.h"
#include "velmarin_wallet/tests/ws_events.h"

namespace {

using namespace std::chrono_literals;
using fake_trading_server::Answer;
using fake_trading_server::ok;
using velmarin_api::Method;
namespace server = velmarin_wallet::server;
namespace ws_mng = velmarin_wallet::ws_mng;
using Frame = fake_ws::Frame;

// Used both for the login and for the search through the logs in TearDown, so the two cannot drift
// apart.
constexpr std::string_view kKey =
    "b0bb1e5b0bb1e5b0bb1e5b0bb1e5b0bb1e5b0bb1e5b0bb1e5b0bb1e5b0bb1e5b";

server::Config config(std::string url) {
    server::Config c;
    c.url = std::move(url);
    c.user_agent = "VelmarinDesktop";
    c.version = "0.1.0";
    c.api_key = base::Secret<std::string>(std::string(kKey));
    return c;
}

// Gives an event as one line, so that a test can compare a whole history. An error keeps its full
// text, while an answer is reduced to its method name.
std::string describe(const server::Event& event) {
    if (std::holds_alternative<server::event::Connected>(event)) return "Connected";
    if (const auto* lost = std::get_if<server::event::Disconnected>(&event)) {
        return "Disconnected: " + lost->error;
    }
    if (const auto* answer = std::get_if<server::event::Response>(&event)) {
        if (const auto* error = std::get_if<server::Error>(answer->result.get())) {
            return "Response: " + error->what();
        }
        return "Response: " + std::string(velmarin_api::to_string(
                                  std::get<velmarin_api::Response>(*answer->result).method()));
    }
    return "Notification";
}

// The session, the manager and the timers the session asked for.
class Link {
public:
    explicit Link(std::string url) : session_(config(std::move(url))) {}

    void start() {
        with_effects([&](server::Effects& e) { session_.start(e); });
    }
    void stop() {
        with_effects([&](server::Effects& e) { session_.stop(e); });
    }
    // req_id is the caller's own number and comes back with the answer. The id on the wire is
    // counted by the session: request(7) right after the login travels as 2.
    void request(std::uint64_t req_id) {
        with_effects([&](server::Effects& e) {
            session_.request(server::ReqId{req_id}, velmarin_api::Request::make<Method::Ping>(), e);
        });
    }
    // Fires the last timer started with `duration`.
    void fire_last(server::Duration duration) {
        // Searched from the back because timers_ keeps every timer ever started, also those
        // already fired or outdated. After a login and one request there are two of the request
        // time-out's length, and the newer one belongs to the request.
        for (auto it = timers_.rbegin(); it != timers_.rend(); ++it) {
            if (it->second == duration) {
                // Copied out before the call: the session may start another timer in response, and
                // growing timers_ would invalidate the iterator. The return right after it has the
                // same reason.
                const auto timer = it->first;
                with_effects(
                    [&](server::Effects& e) { session_.update(server::input::Timer{timer}, e); });
                return;
            }
        }
        ADD_FAILURE() << "no timer of " << duration.count() << " ns";
    }

    // Routes connection events to the session until it has reported `count` events in all.
    bool pump_until(std::size_t count, std::chrono::milliseconds bound = 5s) {
        // One deadline covers the whole wait, so a stream of connection events that produce no
        // session event cannot extend it. count is the total since the Link was made, not the
        // number of further events.
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (events_.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) return false;
            if (!pump_one(left)) return false;
        }
        return true;
    }
    // Routes whatever connection events come within `bound`.
    void pump_for(std::chrono::milliseconds bound) {
        // Takes the full time even when events come early. It is meant for checks that nothing is
        // reported, where there is no event count to wait for.
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            pump_one(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()));
        }
    }
    // Routes events until the connection reports a pong.
    bool pump_until_pong(std::chrono::milliseconds bound = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            auto next = ws_events_.next(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()));
            if (!next) return false;
            // Decided before feed, which moves the event away. The session reports no event for a
            // pong, so pump_until could not wait for one.
            const bool pong = ws_test::describe(next->second).starts_with("Received Pong");
            feed(std::move(*next));
            // Returns only after the pong was fed, so the session already knows of it when the
            // test fires the next ping timer.
            if (pong) return true;
        }
        return false;
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& e : events_) out.push_back(describe(e));
        return out;
    }
    const std::vector<server::Event>& events() const { return events_; }

private:
    bool pump_one(std::chrono::milliseconds bound) {
        auto next = ws_events_.next(bound);
        if (!next) return false;
        feed(std::move(*next));
        return true;
    }
    // The connection's id travels with the event, because the session uses it to tell its current
    // connection from an earlier one.
    void feed(std::pair<ws_mng::WsId, ws_mng::Event> routed) {
        with_effects([&](server::Effects& e) {
            session_.update(server::input::Ws{routed.first, std::move(routed.second)}, e);
        });
    }
    template <class F>
    void with_effects(F call) {
        // The session only lists what it wants done, and the list is carried out after the call
        // has returned. Commands go to the real manager, events are kept for the test, and timers
        // are merely noted: they run out when a test fires them.
        server::Effects effects;
        call(effects);
        for (auto& effect : effects) {
            if (auto* ws = std::get_if<server::effect::Ws>(&effect)) {
                manager_.send(ws->ws, std::move(ws->command));
            } else if (auto* timer = std::get_if<server::effect::StartTimer>(&effect)) {
                timers_.emplace_back(timer->timer, timer->duration);
            } else {
                events_.push_back(std::move(std::get<server::effect::Event>(effect).event));
            }
        }
    }

    // The order of the members matters. The manager is built from the runtime and the callback of
    // ws_events_, and as members are destroyed in reverse order it is gone before either of them.
    ws_test::Events ws_events_;
    net::Runtime runtime_;
    ws_mng::WsMng manager_{runtime_, ws_events_.callback()};
    server::Server session_;
    std::vector<std::pair<server::TimerId, server::Duration>> timers_;
    std::vector<server::Event> events_;
};

using Lines = std::vector<std::string>;

// Every test here keeps the logs and checks that the key never shows in them.
class ServerLink : public testing::Test {
protected:
    // By now the links and servers local to the test body are destroyed, so what they logged while
    // shutting down is searched as well.
    void TearDown() override {
        EXPECT_EQ(logs_.sink().text().find(kKey), std::string::npos) << logs_.sink().text();
    }
    std::string log_text() { return logs_.sink().text(); }

private:
    base::log::ScopedCapture logs_;
};

TEST_F(ServerLink, LogsInAndIsAnsweredOverPlainAndTlsConnections) {
    test_ca::Authority ca;
    net::tls::ScopedTestAnchors trust(ca.certificate_pem());
    // The same exchange runs plainly and over TLS; the authority's certificate is trusted for the
    // whole test, but only the second server uses one issued by it.
    for (bool tls : {false, true}) {
        fake_trading_server::Options options;
        if (tls) options.tls = ca.issue({}, {"127.0.0.1"});
        fake_trading_server::Server fake(options);
        fake.answer("Ping", Answer{ok("Ping")});
        // The added slash must not be doubled: the handshake target checked below has exactly one
        // before the path segment.
        Link link(fake.base_url() + "/");
        link.start();
        ASSERT_TRUE(link.pump_until(1)) << tls;
        link.request(7);
        ASSERT_TRUE(link.pump_until(2)) << tls;
        EXPECT_EQ(link.lines(), (Lines{"Connected", "Response: Ping"})) << tls;
        EXPECT_EQ(fake.logins(),
                  (std::vector<fake_trading_server::Login>{
                      {std::string(kKey), std::nullopt, "VelmarinDesktop", "0.1.0"}}));
        EXPECT_EQ(fake.record().handshakes.at(0).target,
                  "/" + std::string(velmarin_api::kWsPathSegment));
        const auto requests = fake.requests();
        ASSERT_EQ(requests.size(), 2u);
        // The login takes id 1 and the ping id 2, although the caller numbered its request 7. The
        // answer still finds its way back, as lines() shows.
        EXPECT_EQ(requests[0].id, 1);
        EXPECT_EQ(requests[1].id, 2);
        EXPECT_EQ(requests[1].method, "Ping");
    }
}

TEST_F(ServerLink, ReportsConnectedAfterARefusedOrUnansweredLogin) {
    struct Case {
        std::string name;
        std::function<void(fake_trading_server::Server&)> script;
        bool fire_timeout;
    };
    const Case cases[] = {
        {"refused", [](auto& f) { f.refuse_login("UnknownToken", "unknown client"); }, false},
        {"unanswered", [](auto& f) { f.ignore_login(); }, true},
    };
    for (const auto& c : cases) {
        fake_trading_server::Server fake;
        c.script(fake);
        Link link(fake.base_url());
        link.start();
        if (c.fire_timeout) {
            // The connection's Connected makes the session send its login.
            link.pump_for(100ms);
            // Makes sure that the login has reached the server before its time-out fires, so the
            // case is an unanswered login and not an unsent one.
            ASSERT_TRUE(fake.wait_for_requests([](const auto& r) { return !r.empty(); }));
            link.fire_last(server::kRequestTimeout);
        }
        ASSERT_TRUE(link.pump_until(1)) << c.name;
        EXPECT_EQ(link.lines(), (Lines{"Connected"})) << c.name;
    }
    // Both lines can be looked for here because the fixture's capture spans all cases of the test.
    EXPECT_NE(log_text().find("LoginClient failed: server error: UnknownToken: unknown client"),
              std::string::npos);
    EXPECT_NE(log_text().find("LoginClient failed: request timeout"), std::string::npos);
}

TEST_F(ServerLink, TimesOutAnUnansweredRequestAndDropsItsLateAnswer) {
    fake_trading_server::Server fake;
    // The answer is held back for 50 ms, while the time-out is fired by hand right after the
    // request and so comes first.
    fake.answer("Ping", Answer{ok("Ping"), Answer::Id::Same, 50ms});
    Link link(fake.base_url());
    link.start();
    ASSERT_TRUE(link.pump_until(1));
    link.request(3);
    link.fire_last(server::kRequestTimeout);
    // No pumping is needed: firing the timer runs the session directly, and its event is stored
    // before fire_last returns.
    EXPECT_EQ(link.lines(), (Lines{"Connected", "Response: request timeout"}));
    // Well beyond the 50 ms of delay, so the late answer arrives and is seen to be dropped. Its id
    // is 2, since the login took 1.
    link.pump_for(150ms);
    EXPECT_EQ(link.events().size(), 2u);
    EXPECT_NE(log_text().find("response for an unknown request Int(2)"), std::string::npos);
}

TEST_F(ServerLink, DropsAnswersWithAnotherIdOrNone) {
    struct Case {
        Answer::Id id;
        std::string log;
    };
    // The fake shifts the id for Unknown: the request's 2 comes back as 1000000002, which the
    // session never gave out.
    const Case cases[] = {
        {Answer::Id::Unknown, "response for an unknown request Int(1000000002)"},
        {Answer::Id::None, "response without a request id: Ok(Ping"},
    };
    for (const auto& c : cases) {
        fake_trading_server::Server fake;
        fake.answer("Ping", Answer{ok("Ping"), c.id});
        Link link(fake.base_url());
        link.start();
        ASSERT_TRUE(link.pump_until(1));
        link.request(3);
        link.pump_for(100ms);
        // The request is not failed either: it stays pending until its own time-out, so nothing
        // but Connected has been reported.
        EXPECT_EQ(link.lines(), (Lines{"Connected"}));
        EXPECT_NE(log_text().find(c.log), std::string::npos) << log_text();
    }
}

TEST_F(ServerLink, PassesNotificationsOn) {
    fake_trading_server::Server fake;
    Link link(fake.base_url());
    link.start();
    ASSERT_TRUE(link.pump_until(1));
    fake.notify("SubscribedValue", R"({"value":{"PegOutMinAmount":{"min_amount":100000}}})");
    ASSERT_TRUE(link.pump_until(2));
    EXPECT_EQ(link.lines(), (Lines{"Connected", "Notification"}));
}

// After each fault the session reconnects (its reconnect timer fired here) and logs in again.
TEST_F(ServerLink, ReconnectsAndLogsInAgainAfterAFault) {
    struct Case {
        std::string name;
        std::function<void(fake_trading_server::Server&)> fault;
        std::string disconnected;  // the start of the event's text
    };
    // The prefix tells which layer objects. A binary frame or broken JSON is sound websocket
    // traffic that the session rejects as a protocol error. Text that is not UTF-8 is a connection
    // error from the websocket layer: 0xc3 opens a two-byte character, and "(" cannot complete it.
    const Case cases[] = {
        {"dropped", [](auto& f) { f.drop(); }, "Disconnected: connection error: "},
        {"closed", [](auto& f) { f.push(Frame{Frame::Kind::Close}); },
         "Disconnected: connection error: closed by the server"},
        {"binary frame",
         [](auto& f) {
             f.push(Frame{Frame::Kind::Binary, "\x01"});
         },
         "Disconnected: protocol error: unexpected binary frame"},
        {"invalid text",
         [](auto& f) {
             f.push(Frame{Frame::Kind::Text, "{\"Response\":"});
         },
         "Disconnected: protocol error: invalid server message: "},
        {"text that is not UTF-8",
         [](auto& f) {
             f.push(Frame{Frame::Kind::Text, "\xc3("});
         },
         "Disconnected: connection error: WebSocket error: "},
    };
    for (const auto& c : cases) {
        fake_trading_server::Server fake;
        Link link(fake.base_url());
        link.start();
        ASSERT_TRUE(link.pump_until(1)) << c.name;
        c.fault(fake);
        ASSERT_TRUE(link.pump_until(2)) << c.name;
        const auto lost = link.lines()[1];
        EXPECT_TRUE(lost.starts_with(c.disconnected)) << c.name << ": " << lost;
        // The finished login had put the delay back to its first value, and every case has a new
        // Link, so the timer to fire is the one of kFirstBackoff.
        link.fire_last(server::kFirstBackoff);
        ASSERT_TRUE(link.pump_until(3)) << c.name;
        EXPECT_EQ(link.lines()[2], "Connected") << c.name;
        // Two logins over two handshakes: the session logs in again on the new connection instead
        // of relying on the first login.
        EXPECT_EQ(fake.logins().size(), 2u) << c.name;
        EXPECT_EQ(fake.record().handshakes.size(), 2u) << c.name;
    }
}

TEST_F(ServerLink, FailsWhenTheServerStopsAnsweringPings) {
    fake_trading_server::Server fake;
    fake.stop_reading_after_login();
    Link link(fake.base_url());
    link.start();
    ASSERT_TRUE(link.pump_until(1));
    // The first firing sends a ping, and the second finds it unanswered and gives the connection
    // up. A silent server is therefore noticed after two intervals at most from the start of the
    // timer.
    link.fire_last(server::kPingInterval);
    link.pump_for(50ms);  // time enough for a pong, were one coming
    link.fire_last(server::kPingInterval);
    EXPECT_EQ(link.lines(),
              (Lines{"Connected", "Disconnected: connection error: no pong received"}));
}

TEST_F(ServerLink, StaysUpWhileTheServerAnswersPings) {
    fake_trading_server::Server fake;
    Link link(fake.base_url());
    link.start();
    ASSERT_TRUE(link.pump_until(1));
    for (int k = 0; k < 3; ++k) {
        link.fire_last(server::kPingInterval);
        // Each pong must be in before the next firing, which would otherwise take the server for
        // dead.
        ASSERT_TRUE(link.pump_until_pong()) << k;
    }
    // A fourth firing judges the pong of the third round; without it that pong would have no
    // influence on the result.
    link.fire_last(server::kPingInterval);
    EXPECT_EQ(link.lines(), (Lines{"Connected"}));
    link.stop();
    // A single handshake shows that the link stayed up and did not quietly reconnect in between.
    ASSERT_TRUE(fake.record().handshakes.size() == 1u);
}

}  // namespace
