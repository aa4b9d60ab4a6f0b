// The AMP0 session with the real websocket manager against the fake WAMP router. The test stands
// in for the session's owner: it executes the effects, routes the connection's events back, keeps
// the timers the session asked for and fires them itself, so that no test waits for a time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/src/log.h"
#include "testing/fakes/fake_amp0/src/router.h"
#include "testing/fakes/fake_amp0/src/service.h"
#include "testing/fakes/fake_amp0/src/spend.h"
#include "velmarin_wallet/src/amp0/cosign.h"
#include "velmarin_wallet/src/amp0/login_message.h"
#include "velmarin_wallet/src/amp0/placeholder.h"
#include "velmarin_wallet/src/amp0/sw_signer.h"
#include "velmarin_wallet/src/http.h"
#include "velmarin_wallet/tests/amp0_harness.h"
#include "velmarin_wallet/tests/amp0_wallet_keys.h"
#include "velmarin_wallet/tests/ws_events.h"

namespace {

using namespace amp0_test;
using namespace std::chrono_literals;
using amp0::State;
using amp0::WampId;
using fake_amp0::Reply;
using velmarin_wallet::network::Network;

// A map's entries sorted by key, at every level: the order of a dictionary's keys is free.
mp::Value canonical(mp::Value value) {
    // Works from the inside out: nested items are put in order before the enclosing map is sorted.
    // Arrays keep their order, because position carries meaning there.
    if (auto* array = value.get_if<mp::Array>()) {
        for (auto& item : *array) item = canonical(std::move(item));
    } else if (auto* map = value.get_if<mp::Map>()) {
        for (auto& [key, item] : *map) item = canonical(std::move(item));
        // Comparing the encoded bytes orders keys of any type without a comparison for each.
        // "callee" comes before "caller", as they first differ in the last letter.
        std::sort(map->begin(), map->end(), [](const auto& a, const auto& b) {
            return mp::encode(a.first) < mp::encode(b.first);
        });
    }
    return value;
}

constexpr std::string_view kOwnerTarget = "velmarin_desktop::model";

std::string describe(const amp0::Event& event) {
    return amp0::debug_text(event);
}

// The session, the manager, and what the session asked of its owner.
class Owner {
public:
    // Members are built in declaration order, so the manager exists before the session whatever
    // this list says. `params` is moved into the session, which is why the log line reads
    // session.params() instead.
    Owner(const fake_amp0::Router& router, amp0::Params params = watch_only())
        : router_url_(router.url()), session(std::move(params)) {
        // As the model logs what it runs: the checks below see these lines too.
        VM_LOG_TO(kOwnerTarget, base::log::Level::Debug, "AMP0 session {}",
                  amp0::debug_text(session.params()));
    }

    void start() {
        with_effects([&](Effects& e) { session.start(e); });
    }
    void stop() {
        with_effects([&](Effects& e) { session.stop(e); });
    }
    // Runs `step` with the session, as the login would, and executes what it appends.
    void act(const std::function<void(amp0::Amp0&, Effects&)>& step) {
        with_effects([&](Effects& e) { step(session, e); });
    }
    // Finds a timer by its duration, newest first: in these tests 60 s is a call's time-out, 30 s
    // the ping period and 1 s the reconnect delay. A fired timer stays in the list, so a second
    // call with the same duration picks the same timer again unless the session has started a
    // newer one.
    void fire_last(amp0::Duration duration) {
        for (auto it = timers.rbegin(); it != timers.rend(); ++it) {
            if (it->second == duration) {
                const auto timer = it->first;
                with_effects([&](Effects& e) { session.update(amp0::input::Timer{timer}, e); });
                return;
            }
        }
        // Records a failure but doesn't leave the test, so the checks that follow still run and
        // may fail as a consequence.
        ADD_FAILURE() << "no timer of " << duration.count() << " ns";
    }

    // Routes connection events to the session until `done` holds, at most `bound`.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds bound = 5s) {
        // One deadline for the whole wait, so a steady flow of events can't stretch it beyond
        // `bound`.
        const auto deadline = std::chrono::steady_clock::now() + bound;
        // The condition is tested before any waiting, so a state already reached returns true at
        // once and leaves queued events for the next pump.
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) return false;
            auto next = ws_events_.next(left);
            if (!next) return false;
            // Pongs must be counted before the event is handed over, because the update below
            // moves it out of `next`.
            if (const auto* received = std::get_if<ws_mng::Received>(&next->second);
                received && std::holds_alternative<ws_mng::Pong>(received->message)) {
                ++pongs;
            }
            with_effects([&](Effects& e) {
                session.update(amp0::input::Ws{next->first, std::move(next->second)}, e);
            });
        }
        return true;
    }
    // Counts events since the Owner was made, not since the last call, so a test passes 1, 2, 3
    // and so on as it goes.
    bool pump_until_events(std::size_t count) {
        return pump_until([&] { return events.size() >= count; });
    }
    // Routes whatever comes within `bound`.
    void pump_for(std::chrono::milliseconds bound) {
        // The condition never holds, so the wait ends when the time is up or no further event
        // arrives; the false result is expected and dropped.
        pump_until([] { return false; }, bound);
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(describe(e));
        return out;
    }

    // The URLs as the session asked for them, before the router's port is put in.
    std::vector<std::string> connect_urls;
    // Grows with each StartTimer effect and is never trimmed. Nothing here runs a clock: a timer
    // expires when a test feeds its id back.
    std::vector<std::pair<amp0::TimerId, amp0::Duration>> timers;
    // Kept for the test to answer; the Owner itself doesn't reply to the signer requests.
    std::vector<amp0::SignerRequest> signer_requests;
    std::vector<amp0::Event> events;
    int pongs = 0;  // routed to the session

private:
    template <class F>
    void with_effects(F call) {
        // The session appends to this local list and returns before anything is executed, so
        // executing an effect never re-enters a session call that is still running. Effects run in
        // the order they were appended, which keeps messages in their sending order.
        Effects effects;
        call(effects);
        for (auto& effect : effects) {
            VM_LOG_TO(kOwnerTarget, base::log::Level::Debug, "AMP0 effect {}",
                      amp0::debug_text(effect));
            if (auto* ws = std::get_if<amp0::effect::Ws>(&effect)) {
                if (auto* connect = std::get_if<ws_mng::Connect>(&ws->command)) {
                    // The regtest service is reached at the router's own port.
                    connect_urls.push_back(connect->params->url);
                    // Checks the URL the session chose before replacing it below, so the redirect
                    // to the router's port can't hide a wrong one.
                    EXPECT_EQ(connect->params->url,
                              amp0::websocket_url(Network::Regtest, std::nullopt));
                    connect->params->url = router_url_;
                }
                manager_.send(ws->ws, std::move(ws->command));
            } else if (auto* timer = std::get_if<amp0::effect::StartTimer>(&effect)) {
                timers.emplace_back(timer->timer, timer->duration);
            } else if (auto* signer = std::get_if<amp0::effect::SignerRequest>(&effect)) {
                signer_requests.push_back(signer->request);
            } else {
                // The remaining alternative must be an Event; if the effect variant gains another
                // kind, std::get throws here until a branch is added for it.
                events.push_back(std::move(std::get<amp0::effect::Event>(effect).event));
            }
        }
    }

    std::string router_url_;
    ws_test::Events ws_events_;
    net::Runtime runtime_;
    // Uses runtime_ and ws_events_, so both must stay declared above it. Destruction runs in
    // reverse, which ends the manager while they are still alive.
    ws_mng::WsMng manager_{runtime_, ws_events_.callback()};

public:
    // Declared last, so it is destroyed before the manager and the recorded lists.
    amp0::Amp0 session;
};

// Every test keeps the logs and checks that no secret shows in them.
class Amp0Router : public testing::Test {
protected:
    // Runs after the test body's locals are gone, so lines logged while the session and the router
    // were torn down are searched too.
    void TearDown() override {
        const std::string text = logs_.sink().text();
        for (std::string_view secret : {kPassword, kUser, kBlindingKey}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
        }
    }
    std::string log_text() { return logs_.sink().text(); }

private:
    // Created with the fixture, before the test body runs, so the parameters logged by the Owner's
    // constructor are captured.
    base::log::ScopedCapture logs_;
};

// Records each outcome of a call as "name: ok N" or "name: error text".
struct Outcomes {
    // The continuation keeps a pointer to this object and its own copy of the name. The Outcomes
    // must therefore stay in place, neither moved nor gone, until the call has ended.
    amp0::CallContinuation record(std::string name) {
        return [this, name](amp0::Amp0&, amp0::CallResult result, Effects&) {
            lines.push_back(name + ": " + outcome(result));
        };
    }
    std::vector<std::string> lines;
};

TEST_F(Amp0Router, SaysHelloAndOpensTheSessionOnWelcome) {
    fake_amp0::Router router;
    Owner owner(router, full());
    bool login = false;
    // The entry must be set before start(). Here it merely notes that the session opened and sends
    // nothing, so the HELLO stays the single message the router receives.
    owner.session.set_login_entry([&](amp0::Amp0&, Effects&) { login = true; });
    owner.start();
    ASSERT_TRUE(owner.pump_until([&] { return login; }));
    EXPECT_EQ(owner.session.state(), State::SessionOpen);
    EXPECT_NE(log_text().find("WAMP session 7001 opened"), std::string::npos);
    // The Owner logged its parameters on construction, so the blinding key's field must show up
    // there with its value masked. The check in TearDown alone would also pass if the line were
    // missing.
    EXPECT_NE(log_text().find("master_blinding_key: <hidden>"), std::string::npos);

    const auto handshakes = router.record().handshakes;
    ASSERT_EQ(handshakes.size(), 1u);
    EXPECT_EQ(handshakes[0].target, "/v2/ws");
    EXPECT_EQ(handshakes[0].protocols, "wamp.2.msgpack");
    const auto received = router.received();
    ASSERT_EQ(received.size(), 1u);
    const mp::Map features{{s("features"), mp::Map{{s("call_timeout"), true}}}};
    // WAMP's HELLO is [1, realm, details]. The details announce four roles, and caller and callee
    // share the call_timeout feature.
    const mp::Value hello = mp::Array{u(1), s("realm1"),
                                      mp::Map{{s("roles"), mp::Map{{s("subscriber"), mp::Map{}},
                                                                   {s("publisher"), mp::Map{}},
                                                                   {s("caller"), features},
                                                                   {s("callee"), features}}}}};
    // Both sides go through canonical() because the order of dictionary keys carries no meaning,
    // so a reordering in the encoder must not fail the test.
    EXPECT_EQ(canonical(received[0].message), canonical(hello));
    // No timer guards the opening or the login.
    EXPECT_TRUE(owner.timers.empty());
}

TEST_F(Amp0Router, CallsAreAnsweredRefusedOrLeftToTheirTimeOut) {
    fake_amp0::Router router;
    router.on_call("x.echo", [](const fake_amp0::Call& call) { return Reply::result(call.args); });
    router.on_call("x.refuse_readably", [](const fake_amp0::Call&) {
        return Reply::error("x.error.one", std::vector<mp::Value>{s("code"), s("not allowed")});
    });
    router.on_call("x.refuse", [](const fake_amp0::Call&) {
        return Reply::error("x.error.two", std::vector<mp::Value>{s("code")});
    });
    router.on_call("x.empty", [](const fake_amp0::Call&) { return Reply::empty_result(); });
    router.on_call("x.silent", [](const fake_amp0::Call&) { return Reply::silent(); });
    Owner owner(router);
    Outcomes outcomes;
    // Six calls go out back to back without waiting for each other, so the answers must be matched
    // to their calls by request id.
    owner.session.set_login_entry([&](amp0::Amp0& self, Effects& e) {
        self.call("x.echo", {s("a"), u(2)}, outcomes.record("echo"), e);
        self.call("x.refuse_readably", {}, outcomes.record("refuse readably"), e);
        self.call("x.refuse", {}, outcomes.record("refuse"), e);
        self.call("x.unknown", {}, outcomes.record("unknown"), e);
        self.call("x.empty", {}, outcomes.record("empty"), e);
        self.call("x.silent", {}, outcomes.record("silent"), e);
    });
    owner.start();
    // Five of the six calls end by themselves; x.silent never does, so waiting for six would run
    // into the bound. It is the one pending call counted below.
    ASSERT_TRUE(owner.pump_until([&] { return outcomes.lines.size() == 5; }));
    EXPECT_EQ(outcomes.lines, (std::vector<std::string>{
                                  "echo: ok 2",
                                  "refuse readably: backend error: not allowed",
                                  "refuse: backend error: x.error.two",
                                  "unknown: backend error: wamp.error.no_such_procedure",
                                  "empty: protocol error: empty result",
                              }));
    EXPECT_EQ(owner.session.state(), State::SessionOpen);
    EXPECT_EQ(owner.session.pending_calls(), 1u);

    // The CALLs as the router read them: five elements with a 30 s time-out for the service.
    ASSERT_TRUE(router.wait_for([](const auto& received) { return received.size() == 7; }));
    const auto received = router.received();
    // One HELLO and six CALLs. The refused and the silent calls count as well, since all of them
    // were sent.
    ASSERT_EQ(received.size(), 7u);
    const auto& echo = std::get<mp::Array>(received[1].message.data);
    // WAMP's CALL is [48, request id, options, procedure, arguments]. The id at index 1 is left
    // unchecked, because the counter is shared by the process and its value depends on the tests
    // that ran before.
    ASSERT_EQ(echo.size(), 5u);
    EXPECT_EQ(echo[0], u(48));
    // The service is given 30000 ms while the session's own timer, fired below, is 60 s, so the
    // service's limit runs out first.
    EXPECT_EQ(echo[2], mp::Value(mp::Map{{s("timeout"), u(30000)}}));
    EXPECT_EQ(echo[3], s("x.echo"));
    EXPECT_EQ(echo[4], mp::Value(mp::Array{s("a"), u(2)}));

    // The silent one ends with its time-out, fired here, and takes the session down.
    owner.fire_last(60s);
    // fire_last takes the newest 60 s timer, which belongs to x.silent because that call was made
    // last. One call without an answer ends the whole connection, not just the call.
    EXPECT_EQ(outcomes.lines.back(), "silent: request timeout");
    EXPECT_EQ(owner.lines(), (std::vector<std::string>{"Disconnected(\"request timeout\")"}));
    EXPECT_EQ(owner.session.state(), State::WaitingToReconnect);
}

TEST_F(Amp0Router, ConfirmsASubscriptionAndReceivesItsEvents) {
    fake_amp0::Router router;
    Owner owner(router);
    const std::string topic = amp0::procedure("txs.wallet_recv1");
    owner.session.set_login_entry([&](amp0::Amp0& self, Effects& e) { self.subscribe(topic, e); });
    owner.start();
    // Waits until the session knows the subscription id from the router's confirmation. Having
    // sent the request is not enough for an event to be matched to it.
    ASSERT_TRUE(owner.pump_until([&] { return owner.session.subscribed(WampId{5001}); }));
    const auto received = router.received();
    ASSERT_EQ(received.size(), 2u);
    const auto& subscribe = std::get<mp::Array>(received[1].message.data);
    ASSERT_EQ(subscribe.size(), 4u);
    // WAMP's SUBSCRIBE is [32, request id, options, topic]; "exact" asks for this topic alone, not
    // a prefix or pattern.
    EXPECT_EQ(subscribe[0], u(32));
    EXPECT_EQ(subscribe[2], mp::Value(mp::Map{{s("match"), s("exact")}}));
    EXPECT_EQ(subscribe[3], s(topic));
    // An event on the topic reaches the session without harm.
    EXPECT_EQ(router.publish(topic, {mp::Map{{s("txhash"), s(std::string(64, '0'))}}}), 1u);
    // Nothing visible marks the arrival of the event, so the test routes whatever comes for a
    // fixed time and then checks that the session is still open and told its owner nothing.
    owner.pump_for(100ms);
    EXPECT_EQ(owner.session.state(), State::SessionOpen);
    EXPECT_TRUE(owner.events.empty());
}

TEST_F(Amp0Router, ARefusedSubscriptionFailsTheSession) {
    fake_amp0::Router router;
    router.refuse_subscriptions("wamp.error.not_authorized");
    Owner owner(router);
    owner.session.set_login_entry([&](amp0::Amp0& self, Effects& e) { self.subscribe("t", e); });
    owner.start();
    // A refused subscription has no continuation to report to, so the failure is seen as the
    // session's Disconnected event, carrying the router's error URI.
    ASSERT_TRUE(owner.pump_until_events(1));
    EXPECT_EQ(owner.lines(),
              (std::vector<std::string>{
                  "Disconnected(\"backend error: subscribe failed: wamp.error.not_authorized\")"}));
}

TEST_F(Amp0Router, ReconnectsWhenTheTestFiresTheTimerAfterADrop) {
    fake_amp0::Router router;
    router.on_call("x.hang_up", [](const fake_amp0::Call&) { return Reply::drop(); });
    Owner owner(router);
    Outcomes outcomes;
    int logins = 0;
    // Runs again on every new connection, which the counter shows. The account is set before
    // finish_login, so the session has it by the time it becomes Ready.
    owner.session.set_login_entry([&](amp0::Amp0& self, Effects& e) {
        ++logins;
        self.set_account(account_descriptor(), "amp-id", 1);
        self.finish_login(e);
    });
    owner.start();
    // The first event is the login's; the drop, the second login and the second drop follow as
    // numbers 2, 3 and 4.
    ASSERT_TRUE(owner.pump_until_events(1));
    EXPECT_EQ(owner.session.state(), State::Ready);

    // Dropped by the router: the model hears of it, and nothing happens until the timer fires.
    router.drop();
    ASSERT_TRUE(owner.pump_until_events(2));
    EXPECT_TRUE(owner.lines()[1].starts_with("Disconnected(\"connection error: "))
        << owner.lines()[1];
    EXPECT_EQ(owner.session.state(), State::WaitingToReconnect);
    // Gives an unwanted automatic reconnect the chance to show: the router must still count one
    // handshake, because the delay exists just as a recorded timer.
    owner.pump_for(100ms);
    EXPECT_EQ(router.record().handshakes.size(), 1u);
    // Stands in for the end of the reconnect delay. The session then connects, opens and logs in
    // again from the start.
    owner.fire_last(1s);
    ASSERT_TRUE(owner.pump_until_events(3));
    EXPECT_EQ(logins, 2);
    EXPECT_EQ(router.record().handshakes.size(), 2u);
    EXPECT_EQ(owner.session.state(), State::Ready);
    EXPECT_EQ(owner.connect_urls.size(), 2u);

    // Dropped while a call waits for its answer: the call gets the connection's failure.
    owner.act([&](amp0::Amp0& self, Effects& e) {
        self.call("x.hang_up", {}, outcomes.record("hang up"), e);
    });
    ASSERT_TRUE(owner.pump_until_events(4));
    ASSERT_EQ(outcomes.lines.size(), 1u);
    EXPECT_TRUE(outcomes.lines[0].starts_with("hang up: connection error: ")) << outcomes.lines[0];
    // The call and the event must carry the same reason. substr(9) cuts off "hang up: ", which is
    // nine characters long, and the rest is quoted as the event's text prints it.
    EXPECT_EQ(owner.lines()[3], "Disconnected(" + codec::quoted(outcomes.lines[0].substr(9)) + ")");
    // The back-off grew while the logins in between set it back.
    EXPECT_EQ(owner.timers.back().second, 1s);
}

TEST_F(Amp0Router, FailsAtTheSecondPingWhenTheRouterStopsAnswering) {
    fake_amp0::Router router;
    // The handler stops the reading first and then answers, so once the answer arrives the test
    // knows that later pings will not be read.
    router.on_call("x.last_words", [&router](const fake_amp0::Call&) {
        router.stop_reading();
        return Reply::result({true});
    });
    Owner owner(router);
    Outcomes outcomes;
    owner.session.set_login_entry([&](amp0::Amp0& self, Effects& e) {
        self.set_account(account_descriptor(), "amp-id", 1);
        self.finish_login(e);
    });
    owner.start();
    ASSERT_TRUE(owner.pump_until_events(1));
    // While the router reads, each ping's pong comes back before the next period ends.
    for (int i = 1; i <= 3; ++i) {
        // Each firing ends a ping period and sends the next ping. The pong has to be routed before
        // the next firing, since a period that ends with a ping still unanswered fails the
        // session.
        owner.fire_last(30s);
        ASSERT_TRUE(owner.pump_until([&] { return owner.pongs == i; })) << i;
    }
    EXPECT_EQ(owner.session.state(), State::Ready);
    // Then it reads no more after one last answer: the first ping goes unanswered, and the
    // second period's expiry fails the session.
    owner.act([&](amp0::Amp0& self, Effects& e) {
        self.call("x.last_words", {}, outcomes.record("last"), e);
    });
    // Without this wait the next ping could reach the router before it stops reading and be
    // answered after all.
    ASSERT_TRUE(owner.pump_until([&] { return !outcomes.lines.empty(); }));
    // The fourth firing: the previous ping was answered, so the session stays Ready and sends one
    // more, which gets no pong.
    owner.fire_last(30s);
    owner.pump_for(200ms);
    EXPECT_EQ(owner.pongs, 3);
    EXPECT_EQ(owner.session.state(), State::Ready);
    // The fifth firing ends a period without a pong, and that is what fails the session. A dead
    // connection is thus noticed after up to two periods of 30 s.
    owner.fire_last(30s);
    EXPECT_EQ(owner.lines().back(), "Disconnected(\"connection error: no pong received\")");
    EXPECT_EQ(owner.session.state(), State::WaitingToReconnect);
}

TEST_F(Amp0Router, WaitsWithoutATimerForAWelcomeThatNeverComes) {
    // The router completes the websocket handshake but sends no WELCOME, which holds the session
    // between HELLO and the opening.
    fake_amp0::Router router(fake_amp0::Options{.welcome = false});
    Owner owner(router);
    owner.start();
    ASSERT_TRUE(owner.pump_until([&] { return owner.session.state() == State::HelloSent; }));
    // The state shows that the session sent its HELLO; this shows that the router got it, so the
    // silence that follows is the router's choice and not a lost message.
    ASSERT_TRUE(router.wait_for([](const auto& received) { return !received.empty(); }));
    owner.pump_for(200ms);
    EXPECT_EQ(owner.session.state(), State::HelloSent);
    EXPECT_TRUE(owner.timers.empty());
    EXPECT_TRUE(owner.events.empty());
    // Only the end of the connection ends the wait.
    router.drop();
    ASSERT_TRUE(owner.pump_until_events(1));
    EXPECT_EQ(owner.session.state(), State::WaitingToReconnect);
}

TEST_F(Amp0Router, RefusesARouterThatConfirmsAnotherSubprotocolOrNone) {
    // The empty optional stands for a handshake answer that confirms no subprotocol at all. Both
    // variants must end the same way.
    for (std::optional<std::string> subprotocol :
         {std::optional<std::string>("wamp.2.json"), std::optional<std::string>()}) {
        fake_amp0::Router router(fake_amp0::Options{.subprotocol = subprotocol});
        Owner owner(router);
        owner.start();
        ASSERT_TRUE(owner.pump_until_events(1));
        // The websocket manager refuses such a handshake itself.
        EXPECT_TRUE(
            owner.lines()[0].starts_with("Disconnected(\"connection error: WebSocket error: "))
            << owner.lines()[0];
        // The connection fails before it counts as open, so not even a HELLO is sent to a router
        // that doesn't speak the expected encoding.
        EXPECT_TRUE(router.received().empty());
        EXPECT_EQ(owner.session.state(), State::WaitingToReconnect);
    }
}

TEST_F(Amp0Router, StopDuringTheLoginClosesAndAnswersEveryCallWithNotConnected) {
    fake_amp0::Router router;
    router.on_call("x.slow", [](const fake_amp0::Call&) { return Reply::silent(); });
    router.on_call("addressbook.sync_custom",
                   [](const fake_amp0::Call&) { return Reply::silent(); });
    Owner owner(router);
    Outcomes outcomes;
    owner.session.set_login_entry([&](amp0::Amp0& self, Effects& e) {
        self.call("x.slow", {}, outcomes.record("slow"), e);
        // As the watch-only set-up sends them: the credentials travel only inside the call.
        self.call("addressbook.sync_custom", {s(std::string(kUser)), s(std::string(kPassword))},
                  outcomes.record("credentials"), e);
    });
    owner.start();
    ASSERT_TRUE(owner.pump_until([&] { return owner.session.state() == State::SessionOpen; }));
    // HELLO and both CALLs must have arrived before stop(), so that the calls are really in flight
    // and the credentials have passed through the logging paths that TearDown searches.
    ASSERT_TRUE(router.wait_for([](const auto& received) { return received.size() == 3; }));
    owner.stop();
    // stop() itself runs the continuations, in the order of the calls, so the lines are there
    // without pumping. A requested stop gives no Disconnected event.
    EXPECT_EQ(outcomes.lines,
              (std::vector<std::string>{"slow: not connected", "credentials: not connected"}));
    EXPECT_TRUE(owner.events.empty());
    EXPECT_EQ(owner.session.state(), State::Stopped);
    // The router sees the connection closed.
    EXPECT_TRUE(router.wait_for_record([](const fake_ws::Record& r) { return r.ended == 1; }));
    // Taken before the late firings, to show afterwards that a stopped session starts no new
    // timer, such as one for a reconnect.
    const std::size_t timers = owner.timers.size();
    for (std::size_t i = 0; i < timers; ++i) {
        // The id is copied and the loop goes by index, because act() may append to `timers` and
        // invalidate references into it.
        const auto timer = owner.timers[i].first;
        owner.act([&](amp0::Amp0& self, Effects& e) { self.update(amp0::input::Timer{timer}, e); });
    }
    EXPECT_EQ(owner.timers.size(), timers);
    EXPECT_TRUE(owner.events.empty());
}

// The service itself behind the router: a first full login of an unknown wallet through the
// real websocket manager, the watch-only login of that wallet, and a co-signed spend posted to
// the service's delayed-signature endpoint at the same base address. The regtest service is
// read from the environment once per process, so this runs in a child process.
TEST_F(Amp0Router, LogsInAndCoSignsThroughTheService) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Returns nothing so that ASSERT macros can be used inside. One that fails leaves the lambda
    // before std::exit, and the parent then reports that the child did not exit.
    const auto body = [] {
        const auto service_master =
            *bitcoin::Xpriv::from_seed(base::Bytes(32, 0x5e), bitcoin::NetworkKind::Test);
        fake_amp0::Router router;
        // The service gets a clone, as the master key is needed again for the public key in the
        // variable.
        fake_amp0::Service service(service_master.clone(), std::string(amp0::procedure_namespace()),
                                   "amp0-sv.invalid");
        service.serve(router);
        const std::string base = "http://127.0.0.1:" + std::to_string(router.port());
        const std::string value = base + "/," + service_master.to_xpub().to_string();
        ::setenv("VELMARIN_AMP0_REGTEST", value.c_str(), 1);
        // The first reading of the backend, so it must come after setenv: the value is kept for
        // the process. The slash added after the port has to be gone for the URLs to match.
        EXPECT_EQ(amp0::websocket_url(Network::Regtest, std::nullopt), router.url());

        const amp0::sw_signer::SwSigner signer(*bitcoin::Mnemonic::parse(amp0_keys::kPhrase),
                                               Network::Regtest);
        const auto data = signer.signer_data();
        const auto credentials =
            amp0::watch_only_credentials::from_blinding_key(data.master_blinding_key);
        Owner full(router, amp0::Params{amp0::login::Full{credentials.clone(), data.clone()},
                                        std::nullopt, Network::Regtest});
        full.start();
        // A Disconnected event counts as well, so a failed login ends the wait at once and its
        // reason is printed by the checks below.
        const auto logged_in = [](Owner& o) {
            return std::any_of(o.events.begin(), o.events.end(), [](const amp0::Event& e) {
                return std::holds_alternative<amp0::event::LoggedIn>(e) ||
                       std::holds_alternative<amp0::event::Disconnected>(e);
            });
        };
        std::size_t answered = 0;
        // The condition also does work: before each test it answers the signer requests that came
        // in since the last time. Going by index matters, because the update may add requests to
        // the vector, and `answered` is advanced before the session sees the response.
        EXPECT_TRUE(full.pump_until([&] {
            while (answered < full.signer_requests.size()) {
                auto response = signer.respond(full.signer_requests[answered++]);
                full.act([&](amp0::Amp0& self, Effects& e) {
                    self.update(amp0::input::Signer{std::move(response)}, e);
                });
            }
            return logged_in(full);
        }));
        // Exactly one event is expected; the printed lines tell why when it is another number. The
        // std::get that follows throws if that event is Disconnected.
        ASSERT_EQ(full.events.size(), 1u) << testing::PrintToString(full.lines());
        const auto logged = std::get<amp0::event::LoggedIn>(full.events[0]);
        EXPECT_EQ(logged.subaccount, 1u);
        EXPECT_EQ(logged.last_index, 20u);
        EXPECT_EQ(answered, 3u);  // two challenges, one account key
        std::vector<std::string> procedures;
        for (const auto& r : router.received()) {
            const auto* items = r.message.get_if<mp::Array>();
            // Keeps the CALLs alone: an array whose first element is 48 has the procedure name at
            // index 3. HELLO and subscriptions are passed over.
            if (items && items->size() > 3 && items->front() == u(48)) {
                procedures.push_back((*items)[3].get_if<mp::Str>()->bytes);
            }
        }
        ASSERT_EQ(procedures.size(), 29u);
        // A registration among the calls shows that the service did not know this wallet; the
        // watch-only login below depends on it having been stored.
        EXPECT_EQ(procedures[2], amp0::procedure("login.register"));
        EXPECT_EQ(procedures.back(), amp0::procedure("addressbook.sync_custom"));
        full.stop();

        // Uses the descriptor that the full login returned and the same credentials, with no
        // signer data. Reaching the same amp_id shows that the service found the stored wallet,
        // and no signer request may appear.
        Owner watch(router,
                    amp0::Params{amp0::login::WatchOnly{logged.descriptor, credentials.clone(), 1},
                                 std::nullopt, Network::Regtest});
        watch.start();
        EXPECT_TRUE(watch.pump_until([&] { return logged_in(watch); }));
        ASSERT_EQ(watch.events.size(), 1u) << testing::PrintToString(watch.lines());
        EXPECT_EQ(std::get<amp0::event::LoggedIn>(watch.events[0]).amp_id, logged.amp_id);
        EXPECT_TRUE(watch.signer_requests.empty());

        // A user-signed spend with a foreign, final input first, posted as JSON.
        auto spend = fake_amp0::make_spend(1, true);
        // Kept to show at the end that building the request and reading the answer leave the
        // caller's PSET unchanged.
        const auto before = spend.pset;
        // Has to be set before the request is posted, since the service needs it to sign this
        // spend. It is moved out, so `spend` is used for its PSET alone from here on.
        service.set_cosigner(std::move(spend.cosigner));
        auto request = amp0::cosign::request(Network::Regtest, spend.pset, {"", ""});
        ASSERT_TRUE(request.has_value()) << request.error().what();
        // The signature endpoint comes from the same variable as the websocket URL, again without
        // a doubled slash.
        EXPECT_EQ(request->url, base + "/delayed_signature");
        velmarin_wallet::http::HttpRequest post;
        post.url = request->url;
        post.method = velmarin_wallet::http::HttpMethod::Post;
        post.json = request->body;
        post.timeout = std::chrono::milliseconds(5000);
        auto answer = velmarin_wallet::http::json_result(velmarin_wallet::http::execute(post));
        ASSERT_TRUE(answer.has_value()) << answer.error();
        // Turns the service's JSON into the final transaction; the answer is moved in and not
        // needed afterwards.
        auto tx = request->response(std::move(*answer));
        ASSERT_TRUE(tx.has_value()) << tx.error().what();
        EXPECT_EQ(tx->inputs[1].witness.script_witness.size(), 4u);
        // Input 0 is the foreign one, so the wallet's input is at index 1. Its witness item 1 held
        // the placeholder in the service's place, and a different value there means the
        // co-signature was put in.
        EXPECT_NE(tx->inputs[1].witness.script_witness[1], amp0::placeholder_signature());
        EXPECT_EQ(spend.pset, before);
        // EXPECT failures in the child don't reach the parent by themselves, so they are folded
        // into the exit status that is checked below.
        std::exit(testing::Test::HasFailure() ? 1 : 0);
    };
    EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

}  // namespace
