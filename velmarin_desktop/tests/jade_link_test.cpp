// The transport and the Jade manager together against the fake Jade, as the model drives them:
// device commands to the transport, its events back into the manager, timers fired by hand.
#include "velmarin_desktop/src/model/jade_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "testing/fakes/fake_pin_server/src/server.h"
#include "velmarin_desktop/tests/jade_driver.h"
#include "velmarin_wallet/src/http.h"
#include "velmarin_wallet/src/jade/manager.h"

namespace velmarin_desktop::serial {
namespace {

using namespace std::chrono_literals;
using protocol::Request;

// Each canned reply exercises one way an answer can reach the manager: whole, in pieces, split
// over writes, two at once, or as an error. The requests run in order over one link, so the ids
// checked further down depend on the number of calls made before them.
TEST(JadeLink, AnswersRequestsThroughTheTransport) {
    fake_jade::FakeJade fake;
    fake.on("get_version_info",
            fake_jade::Reply{.result = entries({{"JADE_VERSION", cbor::text("1.0.36")},
                                                {"JADE_STATE", cbor::text("LOCKED")},
                                                {"JADE_NETWORKS", cbor::text("TEST")},
                                                {"JADE_HAS_PIN", true},
                                                {"EFUSEMAC", cbor::text("0011AABBCCDD")}})});
    // At 3000 bytes a piece, 10,000 bytes need four pieces: one in the reply itself and three
    // fetched, the last of 1000 bytes. The pattern repeats every 251 bytes, which does not divide
    // 3000, so pieces joined in the wrong order or taken twice would not compare equal.
    base::Bytes big(10'000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i % 251);
    fake.on("get_blinding_key", fake_jade::Reply{.result = cbor::bytes(big), .chunk_size = 3000});
    fake.on("ping", fake_jade::Reply{.result = cbor::Unsigned{7}, .split = true});
    // The two results differ so that the test can tell which reply reached which request.
    fake.on("logout", fake_jade::Reply{.result = true, .next_result = cbor::Value(false)});
    fake.on("set_epoch", fake_jade::Reply{.error = "declined"});

    Driver link(fake.device_name());
    auto info = link.call(Request{Request::GetVersionInfo{}});
    ASSERT_TRUE(info) << text_of(info);
    const auto& v = std::get<protocol::Response::VersionInfo>(info->kind).value;
    EXPECT_EQ(v.jade_state, protocol::JadeState::Locked);
    EXPECT_EQ(v.jade_networks, protocol::JadeNetworks::Test);
    EXPECT_EQ(v.efusemac, std::optional<std::string>("0011AABBCCDD"));

    auto key = link.call(Request{protocol::GetBlindingKeyParams{{0x00, 0x14}}});
    ASSERT_TRUE(key) << text_of(key);
    EXPECT_EQ(std::get<protocol::Response::BlindingKey>(key->kind).value, big);
    EXPECT_TRUE(fake.faults().empty());
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 5u);  // get_version_info, get_blinding_key and three fetches
    // The ids on the wire are the manager's own and not the driver's. The key request went out as
    // 2 and its fetches used up the ids to 5, while the driver's next request is only its third.
    EXPECT_EQ(requests[1].id, "2");
    EXPECT_EQ(requests[4].id, "5");
    EXPECT_EQ(requests[4].method, "get_extended_data");

    auto ping = link.call(Request{Request::Ping{}});
    ASSERT_TRUE(ping) << text_of(ping);
    EXPECT_EQ(std::get<protocol::Response::Ping>(ping->kind).value, 7);

    // Two replies in one write: the second answers the next request when it goes out.
    const auto first_id = link.send(Request{Request::Logout{}});
    // Sent before the first answer is awaited, so the manager holds both requests at once. The
    // driver files answers by request id, so one that arrives early stays there until its own
    // wait.
    const auto second_id = link.send(Request{Request::Logout{}});
    auto first = link.wait(first_id);
    auto second = link.wait(second_id);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(std::get<protocol::Response::Logout>(first->kind).value);
    EXPECT_FALSE(std::get<protocol::Response::Logout>(second->kind).value);

    // The fake is given only the text; the expected error also carries the code -32000. A refusal
    // ends this request alone, which is why the list of closings must still be empty afterwards.
    auto refused = link.call(Request{protocol::SetEpochParams{1}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().what(), "Jade error -32000: declined");
    EXPECT_TRUE(link.closed().empty());
}

TEST(JadeLink, GarbageOrAConnectionClosedMidReplyEndTheDevice) {
    fake_jade::FakeJade fake;
    fake.on("logout", fake_jade::Reply{.garbage = true});
    fake.on("get_version_info", fake_jade::Reply{.result = cbor::Map{}, .close_mid_reply = true});
    {
        // The block destroys this link before the next one opens the same fake device.
        Driver link(fake.device_name());
        auto logout = link.call(Request{Request::Logout{}});
        ASSERT_FALSE(logout);
        // The request in flight learns only that the device is not open; the cause is reported
        // once, in the closing text. The driver puts "failed: " before the text of a failed
        // opening, so the exact comparison below also shows that the device had opened and was
        // then closed.
        EXPECT_EQ(logout.error().what(), "device not open");
        EXPECT_EQ(link.closed(), std::vector<std::string>{
                                     "protocol error: invalid CBOR message: unexpected break"});
        // Closed: later requests fail at once.
        EXPECT_EQ(link.call(Request{Request::Ping{}}).error().what(), "device not open");
    }
    {
        // Here the connection ends inside a reply, so the bytes so far are incomplete rather than
        // invalid, and the closing text names a lost device instead of a protocol error.
        Driver link(fake.device_name());
        auto info = link.call(Request{Request::GetVersionInfo{}});
        ASSERT_FALSE(info);
        EXPECT_EQ(info.error().what(), "device not open");
        EXPECT_EQ(link.closed(), std::vector<std::string>{"the device is gone"});
    }
}

TEST(JadeLink, ASilentDeviceTimesOutAndStaysOpen) {
    fake_jade::FakeJade fake;
    fake.on("ping", fake_jade::Reply{.silent = true});
    fake.on("logout", fake_jade::Reply{.result = true});
    Driver link(fake.device_name());
    // Uses send and not call, because call would block for up to 5 s waiting for an event that the
    // silent device does not give.
    const auto id = link.send(Request{Request::Ping{}});
    ASSERT_TRUE(link.run_until([&] { return link.opened(); }));
    // The timer is fired only once the fake has the ping, so the time-out hits a request that is
    // really waiting for its answer and not one still on its way out.
    ASSERT_TRUE(fake.wait_for_requests(1));
    // fire_last_timer takes the last element of this list, which must not be empty, so the test
    // stops here if no timer was started.
    ASSERT_EQ(link.timers().size(), 1u);
    link.fire_last_timer();
    auto ping = link.wait(id);
    ASSERT_FALSE(ping);
    EXPECT_EQ(ping.error().what(), "request timeout");
    // A request that is answered after the time-out shows that the link was not closed and that
    // the timed-out ping does not block the ones behind it.
    auto logout = link.call(Request{Request::Logout{}});
    EXPECT_TRUE(logout) << text_of(logout);
    EXPECT_TRUE(link.closed().empty());
}

// The relay as the model's Jade link runs it: each HTTP request of the device is POSTed to the
// PIN server and the answer goes back under the method the device named. The end of the exchange
// comes back as an AuthUser reply.
template <class Link>
Result unlock(Link& link, const std::optional<velmarin_wallet::http::ProxyAddress>& proxy) {
    namespace jade_link = velmarin_desktop::model::jade_link;
    // Opens the exchange. The same variable then takes the device's answer to each relayed reply,
    // so every round starts from the latest one.
    auto reply =
        link.call(Request{protocol::AuthUserParams{protocol::JadeNetwork::LiquidTestnet, 1}});
    // The bound turns an exchange that keeps asking for HTTP requests into an error instead of a
    // test that never ends.
    for (int round = 0; round < 10; ++round) {
        // The step consumes the reply, which holds nothing useful until the end of the round
        // assigns it again.
        auto step = jade_link::unlock_step(std::move(reply), proxy);
        if (!step) return std::unexpected(step.error());
        auto* http = std::get_if<jade_link::unlock_step_result::Http>(&*step);
        if (http == nullptr) {
            // A step that is not an HTTP request must be the end; std::get throws on anything
            // else. A refused PIN also ends here, as a success with unlocked false, and not as an
            // error.
            const auto done = std::get<jade_link::unlock_step_result::Done>(*step);
            return protocol::Response{protocol::Response::AuthUser{
                protocol::AuthUserResult{protocol::auth_user_result::Done{done.unlocked}}}};
        }
        // The HTTP request runs on the test's own thread, so the device waits for its answer
        // meanwhile and no link events are handled.
        auto answer =
            velmarin_wallet::http::json_result(velmarin_wallet::http::execute(http->request));
        auto back = jade_link::pinserver_reply(http->on_reply, std::move(answer));
        if (!back) return std::unexpected(jade::Error::protocol(back.error()));
        reply = link.call(std::move(*back));
    }
    return std::unexpected(jade::Error::protocol("the exchange does not end"));
}

// An error and a refused PIN both give false, so a test that expects a refusal must first assert
// that the result holds a value.
bool unlocked(const Result& r) {
    if (!r) return false;
    const protocol::AuthUserResult* result = nullptr;
    // Declared outside the branch because result may point into it and is read after the branch
    // ends.
    std::optional<protocol::AuthUserResult> read;
    if (auto* a = std::get_if<protocol::Response::AuthUser>(&r->kind)) {
        result = &a->value;
    } else {
        // A generic reply carries the bare CBOR value, which is parsed here into the type the
        // other branch already has. A value that does not parse throws and so fails the test.
        read = protocol::AuthUserResult::from_value(
                   std::get<protocol::Response::Generic>(r->kind).value)
                   .value();
        result = &*read;
    }
    return std::get<protocol::auth_user_result::Done>(*result).unlocked;
}

TEST(JadeLink, RelaysThePinUnlockThroughThePinServer) {
    fake_pin_server::Server pin_server(fake_pin_server::Options{.base_path = "/pin"});
    fake_jade::FakeJade fake;
    fake.use_pin_server(
        {pin_server.base_url(), "http://pinserverxyz.onion/pin", pin_server.public_key()});
    ::setenv("VELMARIN_JADE_TCP", std::to_string(fake.port()).insert(0, "127.0.0.1:").c_str(), 1);
    // The variable is set only around this call, so neither the rest of the test nor later tests
    // in the process see it. The name read here is what the driver opens, in place of the fake's
    // own device name.
    const auto emulator = emulator_from_env();
    ::unsetenv("VELMARIN_JADE_TCP");
    ASSERT_TRUE(emulator);

    // Started before the driver exists, so that the log line of request 1, checked at the end, is
    // captured.
    base::log::ScopedCapture capture;
    Driver link(*emulator);
    fake.type_pin("1234");
    auto set = unlock(link, std::nullopt);
    ASSERT_TRUE(set) << text_of(set);
    EXPECT_TRUE(unlocked(set));
    // No new PIN is typed, so the device still uses 1234 and the server must find that it matches
    // the one set in the first round.
    auto again = unlock(link, std::nullopt);
    EXPECT_TRUE(unlocked(again)) << text_of(again);
    fake.type_pin("9999");
    auto wrong = unlock(link, std::nullopt);
    ASSERT_TRUE(wrong) << text_of(wrong);
    EXPECT_FALSE(unlocked(wrong));
    // The streamed front() is evaluated only when the expectation fails, and then the list is not
    // empty.
    EXPECT_TRUE(fake.faults().empty()) << fake.faults().front();
    // Two set_pin calls would mean the device lost its key; one set, two gets.
    const auto calls = pin_server.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].endpoint, "set_pin");
    EXPECT_EQ(calls[1].endpoint, "get_pin");
    EXPECT_TRUE(calls[1].pin_matched);
    EXPECT_FALSE(calls[2].pin_matched);
    EXPECT_NE(capture.sink().text().find(
                  "Jade request 1: AuthUser(AuthUserParams { network: LiquidTestnet, epoch: 1 })"),
              std::string::npos);
}

// The model's own link on the real manager: the link's device effects go to the transport, the
// transport's events back through the manager into `process`, and each reply reaches the
// continuation that waited for it.
class ModelLink {
public:
    using Cont = std::function<void(Result)>;

    // The callback only queues the event under the mutex; the manager and the link are touched by
    // the test's thread alone, in step. The link is created in the body because opening it yields
    // effects that need the finished transport.
    explicit ModelLink(const std::string& name)
        : serial_(runtime_, [this](DeviceId id, Event event) {
              {
                  std::lock_guard lock(mutex_);
                  events_.push_back(jade::input::Device{id, std::move(event)});
              }
              changed_.notify_all();
          }) {
        model::Effects effects;
        link_.emplace(model::jade_link::JadeLink<Cont>::open(name, effects));
        carry_out(effects);
    }
    // The closing effects are sent from the body of the destructor, while the transport member
    // still exists.
    ~ModelLink() {
        model::Effects effects;
        std::move(*link_).close(effects);
        carry_out(effects);
    }
    // The transport's callback holds this object's address, so a copy could not take its place.
    ModelLink(const ModelLink&) = delete;
    ModelLink& operator=(const ModelLink&) = delete;

    Result call(protocol::Request request) {
        std::optional<Result> got;
        model::Effects effects;
        // Events that the request gives at once are handled before the loop, so an immediate
        // answer fills got and no step is needed.
        handle(link_->request(
            std::move(request), [&got](Result r) { got = std::move(r); }, effects));
        carry_out(effects);
        while (!got) {
            if (!step()) return std::unexpected(jade::Error::protocol("the test timed out"));
        }
        return std::move(*got);
    }
    bool opened() const { return opened_; }
    std::uint64_t next_id() const { return link_->next_id; }
    std::size_t timers() const { return timers_; }

private:
    bool step() {
        std::unique_lock lock(mutex_);
        // The predicate is tested before waiting, so an event queued earlier is taken without a
        // new notification.
        if (!changed_.wait_for(lock, std::chrono::seconds(5), [&] { return !events_.empty(); })) {
            return false;
        }
        auto input = std::move(events_.front());
        events_.pop_front();
        // Released before the manager and the transport run: a callback that arrives during those
        // calls needs the same mutex to queue its event.
        lock.unlock();
        jade::Effects out;
        // The manager's effects do not go to the transport directly as in the driver. The link's
        // process turns them into events for the waiting continuations and model effects for
        // carry_out.
        link_->jade.update(std::move(input), out);
        model::Effects effects;
        handle(link_->process(std::move(out), effects));
        carry_out(effects);
        return true;
    }
    // Response and Opened are acted on and other events are dropped, so a request that gets no
    // Response ends in the time-out of call.
    void handle(model::jade_link::LinkEvents<Cont> events) {
        namespace link_event = model::jade_link::link_event;
        for (auto& event : events) {
            if (auto* response = std::get_if<link_event::Response<Cont>>(&event)) {
                response->then(std::move(response->result));
            } else if (std::holds_alternative<link_event::Opened>(event)) {
                opened_ = true;
            }
        }
    }
    void carry_out(model::Effects& effects) {
        for (auto& e : effects) {
            if (auto* device = std::get_if<model::effect::Device>(&e)) {
                serial_.send(device->id, std::move(device->command));
            } else if (std::holds_alternative<model::effect::Timer>(e)) {
                ++timers_;  // the tests answer well within every time-out
            }
        }
    }

    // Declared before the runtime and the transport, as are the condition variable and the queue.
    // Members are destroyed in reverse order, so what the callback uses outlives the transport
    // that calls it.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<jade::Input> events_;
    net::Runtime runtime_;
    SerialMng serial_;
    std::optional<model::jade_link::JadeLink<Cont>> link_;
    bool opened_ = false;
    std::size_t timers_ = 0;
};

TEST(JadeLink, TheModelsLinkOnTheRealManagerRelaysThePinUnlock) {
    fake_pin_server::Server pin_server(fake_pin_server::Options{.base_path = "/pin"});
    fake_jade::FakeJade fake;
    fake.use_pin_server(
        {pin_server.base_url(), "http://pinserverxyz.onion/pin", pin_server.public_key()});
    base::log::ScopedCapture capture;
    ModelLink link(fake.device_name());
    fake.type_pin("482913");
    auto set = unlock(link, std::nullopt);
    ASSERT_TRUE(set) << text_of(set);
    EXPECT_TRUE(unlocked(set));
    EXPECT_TRUE(link.opened());
    fake.type_pin("000000");
    auto wrong = unlock(link, std::nullopt);
    ASSERT_TRUE(wrong) << text_of(wrong);
    EXPECT_FALSE(unlocked(wrong));
    EXPECT_TRUE(fake.faults().empty()) << fake.faults().front();
    const auto calls = pin_server.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].endpoint, "set_pin");
    EXPECT_EQ(calls[1].endpoint, "get_pin");
    EXPECT_FALSE(calls[1].pin_matched);
    // Every request and every relayed answer took the next id, each with its time-out.
    EXPECT_GE(link.next_id(), 5u);
    // Ids start at 1, so the next id less one is the number of requests sent.
    EXPECT_EQ(link.timers(), link.next_id() - 1);
    const std::string log = capture.sink().text();
    EXPECT_EQ(log.find("482913"), std::string::npos);
    EXPECT_EQ(log.find("000000"), std::string::npos);
}

TEST(JadeLink, TheDebugLogOfARunHoldsNoSecrets) {
    fake_jade::FakeJade fake;
    fake.on("register_multisig", fake_jade::Reply{.result = true});
    // The same key goes out in the multisig descriptor and comes back as the master blinding key,
    // so one search covers both directions.
    const base::Bytes key(32, 0x6b);
    fake.on("get_master_blinding_key", fake_jade::Reply{.result = cbor::bytes(key)});
    fake.on("get_commitments",
            fake_jade::Reply{.result = entries({{"asset_id", cbor::bytes(base::Bytes(32, 1))},
                                                {"value", cbor::Unsigned{5}},
                                                {"abf", cbor::bytes(base::Bytes(32, 0x3a))},
                                                {"vbf", cbor::bytes(base::Bytes(32, 0x3b))},
                                                {"asset_generator", cbor::bytes({0x0a})},
                                                {"value_commitment", cbor::bytes({0x08})}})});
    base::log::ScopedCapture capture;
    Driver link(fake.device_name());
    protocol::MultisigDescriptor descriptor{"wsh(multi(k))", false, 2, key, {}};
    auto registered = link.call(Request{
        protocol::RegisterMultisigParams{protocol::JadeNetwork::Liquid, "amp2_1", descriptor}});
    ASSERT_TRUE(registered) << text_of(registered);
    auto master = link.call(Request{protocol::GetMasterBlindingKeyParams{true}});
    ASSERT_TRUE(master) << text_of(master);
    protocol::GetCommitmentsParams query;
    // This byte differs from the vbf in the reply, so a leak of the request's parameters can be
    // told from a leak of the answer.
    query.vbf = base::Bytes(32, 0x3c);
    auto commitments = link.call(Request{query});
    ASSERT_TRUE(commitments) << text_of(commitments);
    // The replies' debug texts are searched along with the log, since they are what a caller would
    // print.
    const std::string log = capture.sink().text() + text_of(master) + text_of(commitments);
    // Shows that the capture worked; with an empty log the searches below would pass without
    // proving anything.
    EXPECT_NE(log.find("Jade request 1: RegisterMultisig("), std::string::npos) << log;
    // Each secret is one byte repeated 32 times. Searching for 8 of them, such as
    // 6b6b6b6b6b6b6b6b, also finds a secret that was printed shortened.
    for (const std::uint8_t b : {0x6b, 0x3a, 0x3b, 0x3c}) {
        EXPECT_EQ(log.find(base::to_hex(base::Bytes(8, b))), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace velmarin_desktop::serial
