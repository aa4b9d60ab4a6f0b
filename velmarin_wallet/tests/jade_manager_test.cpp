/*
 * Drives the Jade manager without a device: requests and device or timer events go in, and the
 * effects it appends are checked by kind and order. Link holds a manager, the device id it got and
 * one growing list of effects, which the tests decode back into writes, answers and timers.
 * Requests are sent one at a time, so a reply, an error or a time-out for the current one is what
 * lets the next go out. The tests cover that queue, chunked replies, broken input and the ways a
 * device can go away. The last one feeds pseudo-random streams to the manager and to the reply
 * decoders.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "platform/codec/src/cbor/decode.h"
#include "platform/codec/src/cbor/encode.h"
#include "velmarin_wallet/src/jade/manager.h"

namespace velmarin_wallet::jade {
namespace {

namespace cbor = ::codec::cbor;
using base::Bytes;
using protocol::Request;
using namespace std::chrono_literals;

// Builds a map with text keys in the order given. The list is taken by value so that its values
// can be moved out, and repeated keys are not merged.
cbor::Value entries(std::vector<std::pair<std::string, cbor::Value>> list) {
    cbor::Map out;
    for (auto& [k, v] : list) out.emplace_back(cbor::text(k), std::move(v));
    return out;
}

// A whole reply: it has no seqnum or seqlen, so the manager answers the request from it directly.
Bytes reply(const std::string& id, cbor::Value result) {
    return cbor::encode(entries({{"id", cbor::text(id)}, {"result", std::move(result)}}));
}

// One piece of a long result. seqnum counts from 1, so the last piece has seqnum equal to seqlen.
Bytes chunk(const std::string& id, Bytes piece, std::uint64_t seqnum, std::uint64_t seqlen) {
    return cbor::encode(entries({{"id", cbor::text(id)},
                                 {"result", cbor::bytes(std::move(piece))},
                                 {"seqnum", cbor::Unsigned{seqnum}},
                                 {"seqlen", cbor::Unsigned{seqlen}}}));
}

// A manager with its device, and what it asked for, sorted by kind.
struct Link {
    Jade jade;
    device::DeviceId device;
    // The helpers only append here. Indexes and counts in the tests therefore run from the
    // construction of the Link, or from the last clear().
    Effects effects;

    // The device id exists as soon as open() returns, before the device reports that it is open.
    // Passing false stops at that point, so a test can queue requests or fail the opening.
    explicit Link(bool opened = true) {
        jade.open("tcp:127.0.0.1:1", effects);
        device = jade.device().value();
        if (opened) feed(device::Opened{});
    }
    // Events carry the id stored in `device`, not the manager's current one. After a new open the
    // test must copy the new id here to reach the new device; leaving it alone plays late events
    // of the old one.
    void feed(device::Event event) {
        jade.update(input::Device{device, std::move(event)}, effects);
    }
    void data(const Bytes& bytes) { feed(device::Data{bytes}); }
    void request(std::uint64_t id, Request r) { jade.request(ReqId{id}, std::move(r), effects); }
    void fire(timer_mng::TimerId timer) { jade.update(input::Timer{timer}, effects); }

    // Every request written, decoded: (id, method, params).
    std::vector<cbor::Value> writes() const {
        std::vector<cbor::Value> out;
        for (const auto& e : effects) {
            if (const auto* d = std::get_if<effect::Device>(&e)) {
                if (const auto* w = std::get_if<device::Write>(&d->command)) {
                    out.push_back(cbor::decode(w->bytes).value());
                }
            }
        }
        return out;
    }
    // The answers, in order (they hold move-only results, so they stay in `effects`).
    std::vector<const effect::Response*> responses() const {
        // The pointers lead into `effects`. Take a new list after each call that may add effects,
        // since growth can move the elements.
        std::vector<const effect::Response*> out;
        for (const auto& e : effects) {
            if (const auto* r = std::get_if<effect::Response>(&e)) out.push_back(r);
        }
        return out;
    }
    std::vector<effect::StartTimer> timers() const {
        std::vector<effect::StartTimer> out;
        for (const auto& e : effects) {
            if (const auto* t = std::get_if<effect::StartTimer>(&e)) out.push_back(*t);
        }
        return out;
    }
};

std::string field(const cbor::Value& map, std::string_view key) {
    for (const auto& [k, v] : *map.get_if<cbor::Map>()) {
        if (k.get_if<cbor::Text>()->text == key) {
            if (const auto* t = v.get_if<cbor::Text>()) return t->text;
            if (const auto* u = v.get_if<cbor::Unsigned>()) return std::to_string(u->value);
            return cbor::encode(v).empty() ? "" : "value";
        }
    }
    return "<none>";
}
// Returns a reference into `map`, so the map must outlive its use. Without params it refers to a
// static empty value instead, which is valid at any time.
const cbor::Value& params_of(const cbor::Value& map) {
    for (const auto& [k, v] : *map.get_if<cbor::Map>()) {
        if (k.get_if<cbor::Text>()->text == "params") return v;
    }
    static const cbor::Value none;
    return none;
}

// Gives one string for success and failure, so a test compares a single value and a mismatch
// prints the real error.
std::string error_text(const effect::Response& r) {
    return r.result ? "ok" : r.result.error().what();
}
std::string error_text(const effect::Response* r) {
    return error_text(*r);
}

// Both requests wait in the queue until the device reports that it is open. Then only the first is
// written, and its answer releases the second. Message ids are the manager's own count, so request
// 10 travels as "1" and request 11 as "2".
TEST(JadeManager, WritesNothingBeforeOpenedAndNumbersMessagesFromOne) {
    Link link(/*opened=*/false);
    link.request(10, Request{Request::Ping{}});
    link.request(11, Request{Request::GetVersionInfo{}});
    EXPECT_TRUE(link.writes().empty());
    ASSERT_EQ(link.effects.size(), 1u);  // the open
    EXPECT_EQ(std::get<device::Open>(std::get<effect::Device>(link.effects[0]).command).name,
              "tcp:127.0.0.1:1");

    link.feed(device::Opened{});
    EXPECT_TRUE(std::holds_alternative<effect::Opened>(link.effects[1]));
    ASSERT_EQ(link.writes().size(), 1u);
    // Compares the raw bytes, not decoded fields, so a change in key order or number encoding
    // shows up too.
    EXPECT_EQ(base::to_hex(
                  std::get<device::Write>(std::get<effect::Device>(link.effects[2]).command).bytes),
              "a26269646131666d6574686f646470696e67");
    // One timer for two requests: the time-out starts when a request is written, not when it is
    // queued, so waiting in line does not use it up.
    ASSERT_EQ(link.timers().size(), 1u);
    EXPECT_EQ(link.timers()[0].delay, 10s);

    // The device answers the ping: id "1" with the result 0.
    link.data(base::from_hex("a2626964613166726573756c7400").value());
    ASSERT_EQ(link.responses().size(), 1u);
    EXPECT_EQ(link.responses()[0]->id, ReqId{10});
    EXPECT_EQ(std::get<protocol::Response::Ping>(link.responses()[0]->result->kind).value, 0);
    ASSERT_EQ(link.writes().size(), 2u);
    EXPECT_EQ(field(link.writes()[1], "id"), "2");
    EXPECT_EQ(field(link.writes()[1], "method"), "get_version_info");

    // Opened again for the same id is ignored.
    const auto before = link.effects.size();
    // A repeated event must not write the current request again or start a second timer, so the
    // count of effects has to stay the same.
    link.feed(device::Opened{});
    EXPECT_EQ(link.effects.size(), before);
}

TEST(JadeManager, DecodesASplitReplyOnceAndTwoRepliesInOneBlockInOrder) {
    Link link;
    link.request(1, Request{Request::Ping{}});
    const Bytes first = reply("1", cbor::Unsigned{0});
    // Five bytes hold the map head, the key "id" and the length byte of "1", so the cut falls just
    // before the character itself. The manager has to keep them until the rest arrives.
    link.data(Bytes(first.begin(), first.begin() + 5));
    EXPECT_TRUE(link.responses().empty());
    link.data(Bytes(first.begin() + 5, first.end()));
    ASSERT_EQ(link.responses().size(), 1u);

    link.request(2, Request{Request::Logout{}});
    // This request is still queued when the block arrives. The first reply in the block completes
    // request 2, which makes 3 the current one, and only then does the second reply have a request
    // to match. Reading the block has to go on after each answer.
    link.request(3, Request{Request::Logout{}});
    Bytes both = reply("2", true);
    const Bytes second = reply("3", false);
    both.insert(both.end(), second.begin(), second.end());
    link.data(both);
    const auto r = link.responses();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1]->id, ReqId{2});
    EXPECT_TRUE(std::get<protocol::Response::Logout>(r[1]->result->kind).value);
    EXPECT_EQ(r[2]->id, ReqId{3});
    EXPECT_FALSE(std::get<protocol::Response::Logout>(r[2]->result->kind).value);
}

TEST(JadeManager, FetchesChunksWithTheirOwnIdsAndJoinsThem) {
    Link link;
    // Three finished pings move the message count on, so the long request goes out as "4" and its
    // fetches must take 5 and 6 from the same count.
    for (std::uint64_t i = 1; i <= 3; ++i) {
        link.request(i, Request{Request::Ping{}});
        link.data(reply(std::to_string(i), cbor::Unsigned{0}));
    }
    link.request(4, Request{protocol::TxInputParams{}});
    ASSERT_EQ(field(link.writes().back(), "id"), "4");
    link.data(chunk("4", {1, 2}, 1, 3));
    // Kept as a copy because writes() returns a temporary list, and `params` below refers into
    // this value.
    auto fetch = link.writes().back();
    EXPECT_EQ(field(fetch, "id"), "5");
    EXPECT_EQ(field(fetch, "method"), "get_extended_data");
    const auto& params = params_of(fetch);
    // origid and orig name the first message and its method, while seqnum asks for the piece after
    // the one received: piece 1 of 3 came, so 2 is wanted.
    EXPECT_EQ(base::to_hex(cbor::encode(params)),
              base::to_hex(cbor::encode(entries({{"origid", cbor::text("4")},
                                                 {"orig", cbor::text("tx_input")},
                                                 {"seqnum", cbor::Unsigned{2}},
                                                 {"seqlen", cbor::Unsigned{3}}}))));
    // The fetch has a timer of its own with the request's time-out.
    EXPECT_EQ(link.timers().back().delay, 300s);
    // The piece answers the fetch, so it carries id "5" and not the "4" of the original request.
    link.data(chunk("5", {3}, 2, 3));
    EXPECT_EQ(field(link.writes().back(), "id"), "6");
    EXPECT_EQ(field(params_of(link.writes().back()), "seqnum"), "3");
    link.data(chunk("6", {4, 5}, 3, 3));
    const auto r = link.responses();
    // Three pings and one joined result: the pieces give no answers of their own. Piece 3 of 3
    // ends the fetching, and {1, 2}, {3} and {4, 5} are joined in that order under the caller's
    // request id.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[3]->id, ReqId{4});
    EXPECT_EQ(std::get<protocol::Response::TxInput>(r[3]->result->kind).value,
              (Bytes{1, 2, 3, 4, 5}));
}

// Each case answers message 1 with one reply, and a failure must end only that request. A first
// chunk numbered 2 is refused, while 1 of 1 is complete without a fetch. An error entry wins over
// a result in the same reply, and a missing result reaches the decoder as null.
TEST(JadeManager, FailsARequestWhoseChunksComeWrong) {
    struct Case {
        std::string name;
        Bytes reply;
        std::string expected;
    } cases[] = {
        {"out of order", chunk("1", {1}, 2, 3), "protocol error: unexpected chunk 2 of 3"},
        {"one of one", chunk("1", {1}, 1, 1), "ok"},
        {"not bytes",
         cbor::encode(entries({{"id", cbor::text("1")},
                               {"result", cbor::text("x")},
                               {"seqnum", cbor::Unsigned{1}},
                               {"seqlen", cbor::Unsigned{2}}})),
         "protocol error: unexpected chunked result: \"x\""},
        {"device error",
         cbor::encode(entries({{"id", cbor::text("1")},
                               {"result", true},
                               {"error", entries({{"code", cbor::integer(-32000)},
                                                  {"message", cbor::text("declined")},
                                                  {"data", cbor::Unsigned{1}}})}})),
         "Jade error -32000: declined"},
        {"no result", cbor::encode(entries({{"id", cbor::text("1")}})),
         "protocol error: parsing bytes failed: invalid type: null, expected bytes"},
    };
    for (const auto& c : cases) {
        Link link;
        link.request(1, Request{protocol::GetBlindingKeyParams{}});
        // Waits behind the failing request, to show that the queue moves on and the device stays
        // in use.
        link.request(2, Request{Request::Ping{}});
        link.data(c.reply);
        const auto r = link.responses();
        ASSERT_FALSE(r.empty()) << c.name;
        EXPECT_EQ(error_text(r[0]), c.expected) << c.name;
        // The next request goes out at once.
        EXPECT_EQ(field(link.writes().back(), "method"), "ping") << c.name;
    }
}

TEST(JadeManager, InvalidBytesCloseTheDeviceAndFailEveryRequest) {
    Link link;
    link.request(1, Request{Request::Ping{}});
    link.request(2, Request{Request::Ping{}});
    // 0xff is the CBOR break code, which is invalid outside an indefinite-length item. The good
    // reply joined behind it must not be read: after a bad byte the start of the next message is
    // unknown.
    Bytes bad{0xff};
    const Bytes later = reply("1", cbor::Unsigned{0});
    bad.insert(bad.end(), later.begin(), later.end());
    link.data(bad);
    // The effects are counted from the end: the close command, the two failed requests in the
    // order they were made, then the closing notice. The size check comes first because n - 4 is
    // unsigned and would wrap.
    const auto n = link.effects.size();
    ASSERT_GE(n, 4u);
    const auto& close = std::get<effect::Device>(link.effects[n - 4]);
    EXPECT_EQ(close.id, link.device);
    EXPECT_TRUE(std::holds_alternative<device::Close>(close.command));
    EXPECT_EQ(error_text(std::get<effect::Response>(link.effects[n - 3])), "device not open");
    EXPECT_EQ(std::get<effect::Response>(link.effects[n - 3]).id, ReqId{1});
    EXPECT_EQ(std::get<effect::Response>(link.effects[n - 2]).id, ReqId{2});
    const auto& closed = std::get<effect::Closed>(link.effects[n - 1]);
    EXPECT_EQ(closed.text, "protocol error: invalid CBOR message: unexpected break");
    EXPECT_FALSE(link.jade.device());
    // Events of that device are old now.
    link.data(reply("1", cbor::Unsigned{0}));
    // No new effect at all: the reply carries the id of a device the manager has already let go.
    EXPECT_EQ(link.effects.size(), n);
}

TEST(JadeManager, AnIncompleteValuePastTheLengthCapClosesTheDevice) {
    Link link;
    link.request(1, Request{Request::Ping{}});
    // Each zero byte that follows is a complete element of this array. The input stays valid and
    // unfinished, so only the length cap can end the wait.
    link.data({0x9f});  // an indefinite-length array that never ends
    const Bytes zeros(1 << 20, 0x00);
    for (int i = 0; i < 15; ++i) link.data(zeros);
    // The sum is 1 byte for the array head, 15 blocks of 2^20 and this one of 2^20 - 1, which
    // makes 2^24 exactly. The cap is inclusive, so the single byte after it is the first one too
    // many.
    link.data(Bytes((1 << 20) - 1, 0x00));  // 16 MiB buffered: still waited for
    EXPECT_TRUE(link.responses().empty());
    link.data({0x00});
    ASSERT_FALSE(link.effects.empty());
    const auto* closed = std::get_if<effect::Closed>(&link.effects.back());
    ASSERT_NE(closed, nullptr);
    EXPECT_TRUE(closed->text.starts_with("protocol error: invalid CBOR message: ")) << closed->text;
    EXPECT_EQ(error_text(link.responses()[0]), "device not open");
}

TEST(JadeManager, TimesOutByRequestKindAndDropsTheLateReply) {
    // The time-out depends on the parameters as well as the method: the master blinding key
    // request gets 10 s with true and 300 s with false. A generic request, whose method is free
    // text, gets the long one.
    struct Case {
        Request request;
        Duration timeout;
    } cases[] = {
        {Request{Request::Ping{}}, 10s},
        {Request{protocol::GetMasterBlindingKeyParams{true}}, 10s},
        {Request{protocol::GetMasterBlindingKeyParams{false}}, 300s},
        {Request{protocol::AuthUserParams{}}, 300s},
        {Request{protocol::GetCommitmentsParams{}}, 10s},
        {Request{protocol::SignLiquidTxParams{}}, 300s},
        {Request{Request::Generic{"pin", {}}}, 300s},
    };
    for (const auto& c : cases) EXPECT_EQ(timeout_of(c.request), c.timeout) << c.request.method();

    Link link;
    link.request(1, Request{Request::Ping{}});
    link.request(2, Request{Request::Ping{}});
    // The second ping is still queued and has no timer, so the last timer started belongs to the
    // first request.
    const auto first_timer = link.timers().back().id;
    link.fire(timer_mng::TimerId{first_timer.value + 1000});  // someone else's
    EXPECT_TRUE(link.responses().empty());
    base::log::ScopedCapture capture;
    link.fire(first_timer);
    ASSERT_EQ(link.responses().size(), 1u);
    EXPECT_EQ(error_text(link.responses()[0]), "request timeout");
    // A time-out fails one request and leaves the device open, and the next request is written at
    // once under id "2".
    EXPECT_TRUE(link.jade.is_open());
    EXPECT_EQ(field(link.writes().back(), "id"), "2");
    link.fire(first_timer);  // fires twice: no longer current
    EXPECT_EQ(link.responses().size(), 1u);
    // The late answer arrives while message 2 is current. It is matched by id, so it is logged and
    // dropped instead of being taken as the answer to request 2, which goes on waiting.
    link.data(reply("1", cbor::Unsigned{0}));
    EXPECT_EQ(link.responses().size(), 1u);
    EXPECT_NE(capture.sink().text().find("drop a Jade message with an unknown id 1, expected 2"),
              std::string::npos);
    link.data(reply("2", cbor::Unsigned{0}));
    EXPECT_EQ(link.responses().size(), 2u);
}

TEST(JadeManager, AValueCutShortBeforeATimeoutSwallowsLaterReplies) {
    // Kept on purpose: after a time-out the device stays open and a cut value stays at the front
    // of the buffer, so the next reply is read as its continuation until the device is closed.
    Link link;
    link.request(1, Request{Request::Ping{}});
    const Bytes cut = reply("1", cbor::Unsigned{0});
    // Six bytes hold the map head and the whole first pair, id and "1". The decoder now wants the
    // key of the second pair, takes the entire next reply as that key, and still waits for a
    // value. Request 2 therefore gets no answer.
    link.data(Bytes(cut.begin(), cut.begin() + 6));
    link.fire(link.timers().back().id);
    link.request(2, Request{Request::Ping{}});
    link.data(reply("2", cbor::Unsigned{0}));
    const auto r = link.responses();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(error_text(r[0]), "request timeout");
    // A fresh opening starts with an empty buffer.
    link.jade.open("tcp:127.0.0.1:1", link.effects);
    // The second answer is the failure of request 2, which was still waiting when open() replaced
    // the device.
    EXPECT_EQ(link.responses().size(), 2u);
    // The new opening has a new device id. Without this copy the events below would count as those
    // of the old device and be ignored.
    link.device = link.jade.device().value();
    link.feed(device::Opened{});
    link.request(3, Request{Request::Ping{}});
    link.data(reply("3", cbor::Unsigned{0}));
    EXPECT_EQ(error_text(*link.responses().back()), "ok");
}

TEST(JadeManager, ClosedManagersAndGoneDevicesFailRequestsOldestFirst) {
    Jade closed;
    Effects effects;
    // A manager that was never opened answers at once with an error; the request is not kept for a
    // later open.
    closed.request(ReqId{1}, Request{Request::Ping{}}, effects);
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(error_text(std::get<effect::Response>(effects[0])), "device not open");

    Link link;
    for (std::uint64_t i = 1; i <= 3; ++i) link.request(i, Request{Request::Ping{}});
    link.effects.clear();
    link.jade.close(link.effects);
    // One close command and three failed requests. A close asked for by the caller gives no
    // effect::Closed, unlike a device that goes away by itself.
    ASSERT_EQ(link.effects.size(), 4u);
    EXPECT_TRUE(
        std::holds_alternative<device::Close>(std::get<effect::Device>(link.effects[0]).command));
    // Index i fits both the effect and the request id because the close command takes place 0.
    for (std::uint64_t i = 1; i <= 3; ++i) {
        const auto& r = std::get<effect::Response>(link.effects[i]);
        EXPECT_EQ(r.id, ReqId{i});
        EXPECT_EQ(error_text(r), "device not open");
    }

    Link gone;
    gone.request(1, Request{Request::Ping{}});
    gone.request(2, Request{Request::Ping{}});
    gone.effects.clear();
    gone.feed(device::Closed{});
    // Here no close command is sent, as the device is already gone: two failed requests come
    // first, then the notice.
    ASSERT_EQ(gone.effects.size(), 3u);
    EXPECT_EQ(std::get<effect::Closed>(gone.effects[2]).text, "the device is gone");

    Link failed(/*opened=*/false);
    failed.request(1, Request{Request::Ping{}});
    failed.effects.clear();
    // The opening itself fails. The queued request was never written, yet it still gets its
    // answer, and that comes before the Failed effect with the device's error text.
    failed.feed(device::Failed{device::IoError{device::IoError::Kind::TimedOut, "timed out"}});
    ASSERT_EQ(failed.effects.size(), 2u);
    EXPECT_EQ(error_text(std::get<effect::Response>(failed.effects[0])), "device not open");
    EXPECT_EQ(std::get<effect::Failed>(failed.effects[1]).text, "timed out");

    // A new open closes the old device and fails its requests before opening the new one.
    Link reopened;
    reopened.request(1, Request{Request::Ping{}});
    const auto old = reopened.device;
    reopened.effects.clear();
    reopened.jade.open("/dev/ttyUSB0", reopened.effects);
    // The order matters to the caller: close of the old id, failure of its request, then the open
    // under a new id, so no request passes silently from one device to the next.
    ASSERT_EQ(reopened.effects.size(), 3u);
    EXPECT_EQ(std::get<effect::Device>(reopened.effects[0]).id, old);
    EXPECT_TRUE(std::holds_alternative<effect::Response>(reopened.effects[1]));
    const auto& open = std::get<effect::Device>(reopened.effects[2]);
    EXPECT_NE(open.id, old);
    EXPECT_EQ(std::get<device::Open>(open.command).name, "/dev/ttyUSB0");
    reopened.data(reply("1", cbor::Unsigned{0}));  // of the old device: ignored
    EXPECT_EQ(reopened.effects.size(), 3u);
}

TEST(JadeManager, DropsFramesThatAreNoRepliesAndRepliesNobodyWaitsFor) {
    Link link;
    base::log::ScopedCapture capture;
    // Nobody waits yet, so this reply is dropped and not stored. Otherwise it would answer the
    // request below, which gets the same message id "1".
    link.data(reply("1", cbor::Unsigned{0}));
    // Well-formed CBOR of the wrong shape is only logged and dropped. Unlike invalid bytes it
    // leaves the stream in step, so the device stays open and the next request works.
    link.data(cbor::encode(cbor::Array{}));
    link.request(1, Request{Request::Ping{}});
    link.data(reply("1", cbor::Unsigned{0}));
    EXPECT_EQ(error_text(*link.responses().at(0)), "ok");
    const auto log = capture.sink().text();
    EXPECT_NE(log.find("drop an unexpected Jade message 1"), std::string::npos) << log;
    EXPECT_NE(log.find("drop an invalid Jade message: invalid type: sequence, expected map"),
              std::string::npos)
        << log;
}

// Device bytes are outside input: random and mutated streams give errors or closed devices,
// never a crash (run under AddressSanitizer with -DVELMARIN_ASAN=ON).
TEST(JadeManager, SurvivesRandomAndMutatedStreams) {
    // A fixed start value makes each run produce the same streams, so a failure can be repeated.
    // It must not be zero, because the shifts and xors below would then give zero for ever.
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // Starting points close to real traffic: a plain reply, the first of two chunks, which can
    // lead into a fetch, and a map result with only some entries. All carry id "1" to match the
    // first message sent.
    std::vector<Bytes> seeds{
        reply("1", cbor::Unsigned{0}), chunk("1", Bytes(40, 7), 1, 2),
        cbor::encode(entries({{"id", cbor::text("1")},
                              {"result", entries({{"JADE_VERSION", cbor::text("1")},
                                                  {"JADE_STATE", cbor::text("READY")}})}}))};
    const std::vector<Request> requests{Request{Request::GetVersionInfo{}},
                                        Request{protocol::GetCommitmentsParams{}},
                                        Request{protocol::AuthUserParams{}},
                                        Request{Request::GetRegisteredMultisigs{}},
                                        Request{protocol::GetRegisteredMultisigParams{}},
                                        Request{protocol::TxInputParams{}}};
    // The order follows the alternatives of Request::Kind, as the checks below demand. A new kind
    // has to be added here at its own place, or the size or index check fails.
    const std::vector<Request> every_kind{Request{Request::Ping{}},
                                          Request{Request::Logout{}},
                                          Request{Request::GetVersionInfo{}},
                                          Request{protocol::SetEpochParams{}},
                                          Request{protocol::AddEntropyParams{}},
                                          Request{protocol::AuthUserParams{}},
                                          Request{protocol::GetXpubParams{}},
                                          Request{protocol::GetReceiveAddressParams{}},
                                          Request{protocol::GetMasterBlindingKeyParams{}},
                                          Request{protocol::SignMessageParams{}},
                                          Request{protocol::GetSignatureParams{}},
                                          Request{protocol::SignLiquidTxParams{}},
                                          Request{protocol::TxInputParams{}},
                                          Request{protocol::SignPsbtParams{}},
                                          Request{protocol::RegisterMultisigParams{}},
                                          Request{Request::GetRegisteredMultisigs{}},
                                          Request{protocol::GetRegisteredMultisigParams{}},
                                          Request{protocol::GetBlindingKeyParams{}},
                                          Request{protocol::GetSharedNonceParams{}},
                                          Request{protocol::GetCommitmentsParams{}},
                                          Request{protocol::GetBlindingFactorParams{}},
                                          Request{protocol::DebugSetMnemonicParams{}},
                                          Request{Request::Generic{}}};
    ASSERT_EQ(every_kind.size(), std::variant_size_v<Request::Kind>);
    for (std::size_t i = 0; i < every_kind.size(); ++i) EXPECT_EQ(every_kind[i].kind.index(), i);
    for (int round = 0; round < 3000; ++round) {
        // A new Link each round, so a closed device or leftover bytes do not affect the next. The
        // generator runs on across rounds.
        Link link;
        for (std::size_t i = 0; i < 3; ++i) {
            // Only the first request is written at once; the others wait, so mutated replies also
            // meet a filled queue.
            link.request(i, requests[next() % requests.size()]);
        }
        Bytes stream = seeds[next() % seeds.size()];
        const int edits = 1 + static_cast<int>(next() % 4);
        for (int e = 0; e < edits; ++e) {
            // The range includes the end of the stream, which is a valid place to insert.
            // Overwriting and erasing need an existing byte, so they skip that position, and this
            // also covers a stream that has become empty.
            const auto at = next() % (stream.size() + 1);
            switch (next() % 3) {
                case 0:
                    if (at < stream.size()) stream[at] = static_cast<std::uint8_t>(next());
                    break;
                case 1:
                    stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                  static_cast<std::uint8_t>(next()));
                    break;
                default:
                    if (at < stream.size())
                        stream.erase(stream.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        // Every fifth round, starting with round 0, throws the edited reply away for 0 to 63
        // random bytes. With length 0 nothing is fed.
        if (round % 5 == 0) {
            stream.resize(next() % 64);
            for (auto& x : stream) x = static_cast<std::uint8_t>(next());
        }
        std::size_t at = 0;
        while (at < stream.size()) {
            // Pieces of 1 to 9 bytes put cuts at varying places inside values. The minimum keeps
            // the last piece within the stream, and n is at least 1, so the loop ends.
            const std::size_t n = std::min<std::size_t>(1 + next() % 9, stream.size() - at);
            link.data(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                            stream.begin() + static_cast<std::ptrdiff_t>(at + n)));
            at += n;
        }
        for (const auto* r : link.responses()) {
            // Only successful results are formatted, and the text is not checked: the call just
            // has to survive whatever values were decoded.
            if (r->result) (void)r->result->debug();
        }
        // Every value the stream held, through the decoder of every kind of request.
        codec::Decoder decoder;
        // Takes the whole stream at once in a decoder of its own, so values are still examined
        // where the manager had closed the device or dropped the message.
        decoder.push(stream);
        while (true) {
            auto value = decoder.next_message();
            // Stops on a decoding error as well as when no complete value is left; both end the
            // stream.
            if (!value || !*value) break;
            (void)protocol::RawResponse::from_value(**value);
            for (const auto& request : every_kind) {
                auto decoded = request.decoder()(**value);
                if (decoded) (void)decoded->debug();
                // The value of the first entry is tried as a result too, which gives the decoders
                // input other than whole messages. Empty maps are left out because front() needs
                // an element.
                if (const auto* m = (**value).get_if<cbor::Map>(); m != nullptr && !m->empty()) {
                    (void)request.decoder()(m->front().second);
                }
            }
        }
    }
}

}  // namespace
}  // namespace velmarin_wallet::jade
