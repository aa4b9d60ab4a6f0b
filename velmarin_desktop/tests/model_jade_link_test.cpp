// The model's Jade link over a scripted manager: request ids, continuations in reply order, the
// dropped-reply line, close; and the two steps of the PIN-server relay.
#include <gtest/gtest.h>

#include <functional>

#include "platform/base/src/log.h"
#include "testing/harnesses/model_harness/src/scripted_jade.h"
#include "velmarin_desktop/src/model/jade_link.h"

namespace velmarin_desktop::model::jade_link {
namespace {

namespace jade = velmarin_wallet::jade;
namespace protocol = velmarin_wallet::jade::protocol;
namespace cbor = ::codec::cbor;
using testing_model_harness::jade_reply;
using testing_model_harness::ScriptedJade;
using velmarin_types::proxy_address::ProxyAddress;

// What the tests' owner is: a log of the replies its continuations saw.
using Cont = std::function<void(std::vector<std::string>&, JadeResult)>;
using Link = JadeLink<Cont, ScriptedJade>;

// The continuation holds nothing but its name; the log comes in as an argument when it runs. A
// reply adds its debug text and an error its what(), so note("second") answered with a ping of 2
// logs "second: Ping(2)".
Cont note(std::string name) {
    return [name](std::vector<std::string>& log, JadeResult r) {
        log.push_back(name + (r ? ": " + r->debug() : ": " + r.error().what()));
    };
}

// Runs the continuations of the Response events in order; the other events by name.
std::vector<std::string> handle(LinkEvents<Cont> events) {
    std::vector<std::string> log;
    for (auto& event : events) {
        std::visit(
            [&]<class E>(E& e) {
                // The branch is picked at compile time for the event's own type. The last one
                // takes whatever the three tests leave over and reads `text`, so a new kind of
                // event without that member stops the build, and one with it would be logged as
                // closed.
                if constexpr (std::is_same_v<E, link_event::Response<Cont>>) {
                    // The result is moved into the continuation, so an event can be handled once;
                    // that is why `handle` takes the events by value.
                    e.then(log, std::move(e.result));
                } else if constexpr (std::is_same_v<E, link_event::Opened>) {
                    log.push_back("opened");
                } else if constexpr (std::is_same_v<E, link_event::Failed>) {
                    log.push_back("failed: " + e.text);
                } else {
                    log.push_back("closed: " + e.text);
                }
            },
            event);
    }
    return log;
}

protocol::Response ping(std::uint8_t v) {
    return {protocol::Response::Ping{v}};
}

TEST(JadeLinkModel, OpenForwardsTheDeviceCommandAndDropsItsEvents) {
    Effects effects;
    Link link = Link::open("tcp:127.0.0.1:3", effects);
    EXPECT_EQ(link.name, "tcp:127.0.0.1:3");
    EXPECT_EQ(link.jade.opened, std::vector<std::string>{"tcp:127.0.0.1:3"});
    // The device command is the sole effect that opening leaves for the caller.
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(std::get<effect::Device>(effects[0]).command,
              velmarin_wallet::device::Command(velmarin_wallet::device::Open{"tcp:127.0.0.1:3"}));
    // No id is used up by opening, and nothing waits for a reply before the first request.
    EXPECT_EQ(link.next_id, 1u);
    EXPECT_TRUE(link.pending.empty());
}

TEST(JadeLinkModel, RequestsGetConsecutiveIdsAndRepliesFindTheirContinuations) {
    Effects effects;
    Link link = Link::open("jade", effects);
    // A request returns link events of its own, as `process` does. Here they must be empty,
    // because the continuation may run on a reply and not on sending.
    EXPECT_TRUE(
        handle(link.request(protocol::Request{protocol::Request::Ping{}}, note("first"), effects))
            .empty());
    EXPECT_TRUE(handle(link.request(protocol::Request{protocol::Request::Logout{}}, note("second"),
                                    effects))
                    .empty());
    ASSERT_EQ(link.jade.requested.size(), 2u);
    // Comparing the two ids with each other keeps the test free of the value that numbering starts
    // from.
    EXPECT_EQ(link.jade.requested[1].value, link.jade.requested[0].value + 1);
    EXPECT_EQ(link.jade.methods, (std::vector<std::string>{"ping", "logout"}));

    // The second is answered first; each continuation gets its own reply.
    jade::Effects replies;
    // Four manager effects go in, of two sorts: the two replies and the closing become events for
    // the owner, while the timer request has to reach the model's effects.
    replies.push_back(jade_reply(link.jade.requested[1], ping(2)));
    replies.push_back(jade::effect::StartTimer{velmarin_wallet::timer_mng::TimerId::make(),
                                               std::chrono::seconds(10)});
    replies.push_back(
        jade_reply(link.jade.requested[0], std::unexpected(jade::Error{jade::error::Timeout{}})));
    replies.push_back(jade::effect::Closed{"the device is gone"});
    Effects out;
    // The events keep the order of the manager's effects, not that of the requests, so "second"
    // comes before "first". A failed request reaches its continuation as well, with the error in
    // place of a reply.
    EXPECT_EQ(handle(link.process(std::move(replies), out)),
              (std::vector<std::string>{"second: Ping(2)", "first: request timeout",
                                        "closed: the device is gone"}));
    // The timer is not among the events above; it is passed on to the model's effects with its ten
    // seconds.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::get<effect::Timer>(out[0]).duration, std::chrono::seconds(10));
    // Both entries are gone, the one that was answered and the one that timed out.
    EXPECT_TRUE(link.pending.empty());
}

TEST(JadeLinkModel, AReplyNobodyWaitsForOnlyLogs) {
    Effects effects;
    Link link = Link::open("jade", effects);
    // The capture starts after the opening, so the count of records below covers `process` alone.
    base::log::ScopedCapture capture;
    jade::Effects replies;
    // This link has made no request, so no continuation can be stored under the id 41.
    replies.push_back(jade_reply(jade::ReqId{41}, ping(1)));
    // An event placed after the stray reply shows that processing goes on past it.
    replies.push_back(jade::effect::Opened{});
    EXPECT_EQ(handle(link.process(std::move(replies), effects)),
              std::vector<std::string>{"opened"});
    const auto records = capture.sink().records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "reply to a dropped Jade request 41");
    EXPECT_EQ(records[0].target, "velmarin_desktop::model::jade_link");
    // The level matters: a late reply is an expected case and must not show up as a warning or an
    // error.
    EXPECT_EQ(records[0].level, base::log::Level::Debug);
}

TEST(JadeLinkModel, CloseCallsNoContinuationAndKeepsOnlyDeviceCommands) {
    Effects effects;
    Link link = Link::open("jade", effects);
    bool called = false;
    Cont never = [&](std::vector<std::string>&, JadeResult) { called = true; };
    link.request(protocol::Request{protocol::Request::Ping{}}, never, effects);
    // The real manager answers every request with an error when it closes.
    jade::Effects on_close;
    // The error reply carries the id of the request still pending. Without a reply that matches,
    // the check that `called` stays false would prove little.
    on_close.push_back(jade_reply(link.jade.requested[0],
                                  std::unexpected(jade::Error{jade::error::Disconnected{}})));
    link.jade.then_emit(std::move(on_close));
    Effects closed;
    // Closing consumes the link, hence the move; the link is not used after this. The effects go
    // to a fresh list so that the ones from opening and requesting don't mix in.
    std::move(link).close(closed);
    EXPECT_FALSE(called);
    // The Disconnected reply leaves no trace in the effects, and the device's Close command still
    // gets through.
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(std::get<effect::Device>(closed[0]).command,
              velmarin_wallet::device::Command(velmarin_wallet::device::Close{}));
}

// The data holds a text and an unsigned number, two kinds of value that JSON can express. The
// order of the two entries matters to the test that compares the JSON text.
protocol::HttpRequest device_request(std::vector<std::string> urls) {
    return protocol::HttpRequest{
        protocol::HttpParams{std::move(urls), "POST", "json",
                             cbor::Map{{cbor::text("ske"), cbor::text("02ab")},
                                       {cbor::text("n"), cbor::Unsigned{5}}}},
        "pin"};
}

// Builds the typed form of the reply. The form that arrives as a generic CBOR value is built by
// hand in ReadsRepliesAndPassesErrorsOn.
JadeResult auth_http(std::vector<std::string> urls) {
    return protocol::Response{protocol::Response::AuthUser{protocol::AuthUserResult{
        protocol::auth_user_result::Http{device_request(std::move(urls))}}}};
}

// Folds the three outcomes of a step into one string, so that the tables can compare errors,
// finished unlocks and chosen URLs in a single column.
std::string step_text(const std::expected<UnlockStep, jade::Error>& step) {
    if (!step) return step.error().what();
    if (const auto* done = std::get_if<unlock_step_result::Done>(&*step)) {
        return done->unlocked ? "done: unlocked" : "done: not unlocked";
    }
    return std::get<unlock_step_result::Http>(*step).request.url;
}

TEST(UnlockStep, ChoosesTheUrlByTheProxy) {
    // The two proxies differ in the port alone, 9050 against 9150, and that is enough to change
    // which URL is chosen.
    const auto tor = ProxyAddress::parse("127.0.0.1:9050").value();
    const auto other = ProxyAddress::parse("127.0.0.1:9150").value();
    const std::string onion = "http://pinserverabc.onion/pin";
    const std::string clear = "https://pin.example/pin";
    const std::string plain = "http://pin.example/pin";
    const std::string no_url = "protocol error: the pinserver request has no URL";
    struct Case {
        std::vector<std::string> urls;
        std::optional<ProxyAddress> proxy;
        std::string chosen;
    };
    // With port 9050 an onion URL wins even when listed second. With the other proxy, or none,
    // onion URLs are passed over, and https beats http whatever the order: {onion, plain, clear}
    // gives clear. If nothing but an onion URL is left, the step fails instead of trying it.
    const Case cases[] = {
        {{clear, onion}, tor, onion},
        {{clear, onion}, other, clear},
        {{onion, plain, clear}, std::nullopt, clear},
        {{onion, plain}, std::nullopt, plain},
        {{clear}, tor, clear},  // no onion URL: the clear one, still through the proxy
        {{onion}, tor, onion},
        {{onion}, other, no_url},
        {{onion}, std::nullopt, no_url},
        {{}, tor, no_url},
        {{}, std::nullopt, no_url},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(step_text(unlock_step(auth_http(c.urls), c.proxy)), c.chosen)
            << c.urls.size() << " URLs, proxy " << (c.proxy ? c.proxy->to_string() : "none");
    }
}

TEST(UnlockStep, PostsTheDeviceDataAsJson) {
    const auto proxy = ProxyAddress::parse("127.0.0.1:9150").value();
    auto step = unlock_step(auth_http({"https://pin.example/pin"}), proxy);
    ASSERT_TRUE(step) << step.error().what();
    const auto& http = std::get<unlock_step_result::Http>(*step);
    EXPECT_EQ(http.on_reply, "pin");
    EXPECT_EQ(http.request.method, velmarin_wallet::http::HttpMethod::Post);
    // The CBOR entries become JSON members in the same order, and the number 5 stays a number.
    EXPECT_EQ(http.request.json.text, R"({"ske":"02ab","n":5})");
    EXPECT_EQ(http.request.timeout, std::chrono::seconds(30));
    // The proxy that decided the choice of URL also travels in the request, here with a clear URL.
    EXPECT_EQ(http.request.proxy, proxy);
    EXPECT_EQ(http.request.if_modified_since, std::nullopt);
    EXPECT_FALSE(http.request.expect_bytes);
}

TEST(UnlockStep, ReadsRepliesAndPassesErrorsOn) {
    struct Case {
        const char* name;
        JadeResult reply;
        std::string text;
    };
    // The same kind of HTTP request as a bare CBOR value, as a generic reply carries it. The keys
    // must be spelled as here: "http_request" has an underscore and "on-reply" a hyphen.
    cbor::Value relayed = cbor::Map{
        {cbor::text("http_request"),
         cbor::Map{{cbor::text("params"),
                    cbor::Map{{cbor::text("urls"), cbor::Array{cbor::text("https://p.example/x")}},
                              {cbor::text("method"), cbor::text("POST")},
                              {cbor::text("accept"), cbor::text("json")},
                              {cbor::text("data"), cbor::Map{}}}},
                   {cbor::text("on-reply"), cbor::text("pin")}}}};
    // The array is not const because the loop moves the replies out of it.
    Case cases[] = {
        {"plain true",
         protocol::Response{protocol::Response::AuthUser{
             protocol::AuthUserResult{protocol::auth_user_result::Done{true}}}},
         "done: unlocked"},
        {"relayed false", protocol::Response{protocol::Response::Generic{cbor::Value(false)}},
         "done: not unlocked"},
        {"relayed request", protocol::Response{protocol::Response::Generic{relayed}},
         "https://p.example/x"},
        {"relayed garbage", protocol::Response{protocol::Response::Generic{cbor::text("?")}},
         "protocol error: "},
        {"another reply", ping(3), "protocol error: unexpected reply: Ping(3)"},
        {"an error", std::unexpected(jade::Error{jade::error::Timeout{}}), "request timeout"},
    };
    for (auto& c : cases) {
        const auto text = step_text(unlock_step(std::move(c.reply), std::nullopt));
        // rfind with position 0 can match at the start alone, so this is a prefix test. It lets
        // "protocol error: " stand for any detail the parser adds.
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.name << ": " << text;
    }
}

TEST(UnlockStep, DataWithoutAJsonFormEndsTheUnlock) {
    auto request = device_request({"https://pin.example/pin"});
    // JSON has no byte strings, so this value can't be converted. The rest of the request is
    // valid, which leaves the data as the sole cause of the failure.
    request.params.data = cbor::Map{{cbor::text("key"), cbor::bytes({1, 2})}};
    auto step = unlock_step(
        protocol::Response{protocol::Response::AuthUser{
            protocol::AuthUserResult{protocol::auth_user_result::Http{std::move(request)}}}},
        std::nullopt);
    ASSERT_FALSE(step);
    EXPECT_EQ(step.error().what().rfind("protocol error: ", 0), 0u) << step.error().what();
}

TEST(PinserverReply, CarriesTheAnswerBackAsCbor) {
    // The first argument is the name the device gave as on-reply; it becomes the method of the
    // generic request, and the JSON object becomes its params.
    auto request =
        pinserver_reply("pin", codec::json::RawValue{R"({"encrypted_key":"ab","n":-2})"});
    ASSERT_TRUE(request) << request.error();
    const auto& generic = std::get<protocol::Request::Generic>(request->kind);
    EXPECT_EQ(generic.method, "pin");
    // The negative number checks that integers below zero survive the change from JSON to CBOR.
    EXPECT_EQ(generic.params, cbor::Value(cbor::Map{{cbor::text("encrypted_key"), cbor::text("ab")},
                                                    {cbor::text("n"), cbor::integer(-2)}}));
    // When the HTTP request failed there is nothing to send to the device: the error text comes
    // back unchanged in place of a request.
    EXPECT_EQ(pinserver_reply("pin", std::unexpected(std::string("HTTP status 500"))),
              std::unexpected(std::string("HTTP status 500")));
}

}  // namespace
}  // namespace velmarin_desktop::model::jade_link
