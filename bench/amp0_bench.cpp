// Reading speed of the AMP0 client: a RESULT frame carrying 10,000 previous addresses (about
// 0.8 MB, a long-used subaccount's list) decoded and read into records, next to the JSON reader
// reading the same list as JSON; and the time per RESULT frame that answers a pending call
// through the session, with few and with many calls pending.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support.h"
#include "platform/codec/src/json/codec.h"
#include "platform/codec/src/msgpack/encode.h"
#include "velmarin_wallet/src/amp0/models.h"
#include "velmarin_wallet/src/amp0/session.h"

namespace {

using bench::best_seconds;
namespace amp0 = velmarin_wallet::amp0;
namespace msg = amp0::wamp::message;
namespace mp = codec::msgpack;
using Clock = std::chrono::steady_clock;

constexpr int kAddresses = 10000;

// Gives the same 64 hex digits for a given k in the frame and in the JSON: 0020 and then 15 groups
// of four. The groups count up from k times an odd constant, cut to 16 bits, so k = 1 goes on with
// 79b1, 79b2. Because the constant is odd, no two k below 65,536 share a first group.
std::string script_hex(int k) {
    std::string out = "0020";
    for (int i = 0; i < 15; ++i)
        out += fmt::format("{:04x}", static_cast<unsigned>((k * 2654435761u + i) & 0xffff));
    return out;
}

base::Bytes address_frame() {
    mp::Array list;
    for (int k = 0; k < kAddresses; ++k) {
        list.push_back(mp::Map{{mp::Str{"pointer"}, mp::UInt{static_cast<std::uint64_t>(k)}},
                               {mp::Str{"script"}, mp::Str{script_hex(k)}}});
    }
    return msg::encode(msg::Result{amp0::WampId{12}, {}, msg::Args{std::move(list)}, std::nullopt});
}

struct JsonAddress {
    std::uint32_t pointer = 0;
    std::string script;
};
// The pointer parameter only selects this overload by its type and is never read. The field names
// must match the keys that address_json writes.
constexpr auto json_record(const JsonAddress*) {
    using codec::json::field;
    return codec::json::record<JsonAddress>("JsonAddress", field("pointer", &JsonAddress::pointer),
                                            field("script", &JsonAddress::script));
}

std::string address_json() {
    std::string out = "[";
    for (int k = 0; k < kAddresses; ++k) {
        if (k) out += ',';
        out += fmt::format(R"({{"pointer":{},"script":"{}"}})", k, script_hex(k));
    }
    return out + "]";
}

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
}

// Volatile, so the list sizes added to it count as used results and the timed reads are not
// dropped as dead code.
volatile std::size_t sink = 0;

void address_list() {
    const base::Bytes frame = address_frame();
    // Each round decodes the frame afresh, so the arguments can be moved out of the decoded
    // message without spoiling the next round.
    const auto read_frame = [&] {
        auto decoded = msg::decode(frame);
        if (!decoded) die(decoded.error());
        auto& result = std::get<msg::Result>(*decoded);
        auto list =
            amp0::parse_args1<std::vector<amp0::models::PreviousAddress>>(std::move(*result.args));
        if (!list) die(list.error().what());
        sink = sink + list->size();
    };
    const std::string json = address_json();
    const auto read_json = [&] {
        auto list = codec::json::read<std::vector<JsonAddress>>(json);
        if (!list) die(list.error().what());
        sink = sink + list->size();
    };
    // One untimed run of each: input that does not read ends the program here, and the timed
    // rounds do not pay first-use costs.
    read_frame();
    read_json();
    const int rounds = 30;
    // Each MB/s figure below divides by the size of its own input, and the two sizes differ, so
    // the milliseconds are what compares the readers on the same list.
    const double frame_s = best_seconds(rounds, read_frame);
    const double json_s = best_seconds(rounds, read_json);
    std::printf("RESULT frame with %d previous addresses: %.2f MB (best of %d rounds)\n",
                kAddresses, frame.size() / 1e6, rounds);
    std::printf("  %-52s %7.2f ms %8.1f MB/s\n", "decode + parse_args1<vector<PreviousAddress>>",
                frame_s * 1e3, frame.size() / 1e6 / frame_s);
    std::printf("  %-52s %7.2f ms %8.1f MB/s\n", "codec::json::read of the same list as JSON",
                json_s * 1e3, json.size() / 1e6 / json_s);
}

// A session with `waiting` calls pending besides the 10,000 the frames answer; the time per
// frame of update, oldest call first.
void answers(int waiting) {
    constexpr int kFrames = 10000;
    amp0::Amp0 session(amp0::Params{
        amp0::login::WatchOnly{
            *amp0::PurseDescriptor::from_str(
                "ct(slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04),"
                "elwpkh(xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eC"
                "RLiTVG3uxBxgKvRgbubRhqSKXnGGb1aoaqLrpMBDrVxga8/<0;1>/*))"),
            amp0::Credentials{"user", base::Secret<std::string>(std::string("pw"))}, 1},
        std::nullopt, velmarin_wallet::network::Network::Regtest});
    amp0::Effects effects;
    // The first effect must be the socket request, or std::get throws. Its id ties the events
    // below to this connection: the socket opens first, then the Welcome opens the WAMP session.
    session.start(effects);
    const auto ws = std::get<amp0::effect::Ws>(effects.front()).ws;
    session.update(
        amp0::input::Ws{ws, velmarin_wallet::ws_mng::Connected{std::string(amp0::kSubprotocol)}},
        effects);
    session.update(
        amp0::input::Ws{ws, velmarin_wallet::ws_mng::Received{velmarin_wallet::ws_mng::Binary(
                                msg::encode(msg::Welcome{amp0::WampId{1}, {}}))}},
        effects);
    std::size_t answered = 0;
    std::vector<amp0::WampId> ids;
    // The request counter is global, so it is read straight after each call, before the next call
    // moves it on. An answer finds its call by this id.
    for (int k = 0; k < kFrames + waiting; ++k) {
        session.call(
            "bench.call", {},
            [&answered](amp0::Amp0&, amp0::CallResult, amp0::Effects&) { ++answered; }, effects);
        ids.push_back(amp0::WampId{amp0::wamp::common::REQUEST_ID.load()});
    }
    std::vector<velmarin_wallet::ws_mng::Event> frames;
    frames.reserve(kFrames);
    // Frames are encoded before the clock starts. They answer the first 10,000 ids only: with
    // 100,000 waiting, 110,000 calls are made and the last 100,000 stay pending to the end.
    for (int k = 0; k < kFrames; ++k) {
        frames.push_back(
            velmarin_wallet::ws_mng::Received{velmarin_wallet::ws_mng::Binary(msg::encode(
                msg::Result{ids[k], {}, msg::Args{mp::Str{"ok"}, mp::UInt{7}}, std::nullopt}))});
    }
    // Drops what the setup and the calls left behind, so the timed loop starts with an empty list.
    effects.clear();
    const auto start = Clock::now();
    for (auto& frame : frames) session.update(amp0::input::Ws{ws, std::move(frame)}, effects);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Ignored frames would be quick to handle, so the time counts only if every one reached its
    // callback and the session is still open.
    if (answered != kFrames || session.state() != amp0::State::SessionOpen)
        die("frames went unanswered");
    std::printf("  %6d calls pending besides: %6.2f us per frame\n", waiting,
                seconds / kFrames * 1e6);
}

}  // namespace

int main() {
    address_list();
    std::printf("10,000 RESULT frames answering pending calls through Amp0::update:\n");
    // Times that stay level from 0 to 100,000 show that finding a call does not slow down as more
    // are pending.
    for (int waiting : {0, 10000, 100000}) answers(waiting);
}
