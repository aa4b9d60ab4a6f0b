// Random and damaged frames from the service: decoding and the session never crash, every frame
// gives a message or "invalid WAMP message: …", and the session's calls, timers and state stay
// consistent. The loop is short here; it runs far longer under the sanitizers when asked to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/base/src/log.h"
#include "velmarin_wallet/src/amp0/models.h"
#include "velmarin_wallet/tests/amp0_harness.h"

namespace {

using namespace amp0_test;
using amp0::State;
using amp0::WampId;

// VELMARIN_FUZZ_ROUNDS overrides the number of rounds, for long runs under the sanitizers.
int rounds(int fallback) {
    const char* text = std::getenv("VELMARIN_FUZZ_ROUNDS");
    return text ? std::max(1, std::atoi(text)) : fallback;
}

// A dictionary of every Arg shape.
velmarin_wallet::amp0::wamp::common::Arg common_dict() {
    namespace common = velmarin_wallet::amp0::wamp::common;
    return common::Arg(
        common::Dict{{"a", common::Arg(common::WampId{1})},
                     {"b", common::Arg(common::arg::Uri{"u"})},
                     {"c", common::Arg(common::List{common::Arg(true), common::Arg()})}});
}

// Frames a session meets, well formed: the seeds that mutation starts from.
std::vector<base::Bytes> seeds() {
    const msg::Args address{
        mp::Map{{s("subaccount"), u(1)}, {s("pointer"), u(3)}, {s("script"), s("0020ab")}}};
    const mp::Map kwargs{{s("k"), mp::Array{u(1), s("v"), mp::Nil{}}}};
    std::vector<msg::Msg> messages = {
        msg::Welcome{WampId{1}, {{"roles", common_dict()}}},
        msg::Result{WampId{1}, {}, address, std::nullopt},
        msg::Result{WampId{2}, {}, msg::Args{mp::Array{mp::Array{u(1), s("00")}}}, kwargs},
        msg::Error{48, WampId{3}, {}, "x.error", msg::Args{s("a"), s("b")}, std::nullopt},
        msg::Error{32, WampId{4}, {}, "x.error", std::nullopt, std::nullopt},
        msg::Subscribed{WampId{5}, WampId{6}},
        msg::Event{WampId{6},
                   WampId{7},
                   {},
                   msg::Args{mp::Map{{s("subaccounts"), mp::Array{u(1)}},
                                     {s("txhash"), s(std::string(64, 'a'))}}},
                   std::nullopt},
        msg::Abort{{}, "x.reason"},
        msg::Goodbye{{}, "x.reason"},
    };
    std::vector<base::Bytes> out;
    for (const auto& m : messages) out.push_back(msg::encode(m));
    return out;
}

base::Bytes mutate(base::Bytes input, std::mt19937& rng) {
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n)(rng);
    };
    const std::size_t edits = 1 + pick(3);
    for (std::size_t i = 0; i < edits && !input.empty(); ++i) {
        const auto at = static_cast<std::ptrdiff_t>(pick(input.size() - 1));
        switch (pick(4)) {
            case 0:
                input[at] = static_cast<std::uint8_t>(rng());
                break;
            case 1:
                input.insert(input.begin() + at, static_cast<std::uint8_t>(rng()));
                break;
            case 2:
                input.erase(input.begin() + at);
                break;
            case 3:
                input[at] ^= static_cast<std::uint8_t>(1u << pick(7));
                break;
            default:
                input.resize(pick(input.size()));
                break;
        }
    }
    return input;
}

base::Bytes random_bytes(std::mt19937& rng) {
    base::Bytes out(rng() % 64);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

TEST(Amp0Fuzz, FramesGiveAMessageOrAnInvalidMessageAndTheSessionStaysConsistent) {
    base::log::ScopedCapture quiet;  // the warnings of thousands of bad frames stay here
    std::mt19937 rng(40);
    const auto frames = seeds();
    Harness h;
    int answered = 0;
    const auto open = [&] {
        h.session.set_login_entry([&](amp0::Amp0& self, Effects& e) {
            // Pending calls, a subscription and a signer wait, for the frames to hit.
            for (int i = 0; i < 3; ++i) {
                self.call(
                    "p", {}, [&answered](amp0::Amp0&, amp0::CallResult, Effects&) { ++answered; },
                    e);
            }
            self.subscribe("t", e);
            if (rng() % 2) {
                self.set_account(account_descriptor(), "amp", 1);
                self.finish_login(e);
            }
        });
        h.session.stop(h.effects);
        h.open();
    };
    open();
    const int n = rounds(20000);
    int calls_made = 3;
    for (int round = 0; round < n; ++round) {
        base::Bytes input =
            round % 3 == 2 ? random_bytes(rng) : mutate(frames[rng() % frames.size()], rng);
        const auto decoded = msg::decode(input);
        h.feed(raw(input));
        const auto lines = h.take();
        const State state = h.session.state();
        if (!decoded) {
            // Every undecodable frame fails the session with its text.
            ASSERT_EQ(lines.size(), 3u) << base::to_hex(input);
            EXPECT_EQ(
                lines[1],
                "Event Disconnected(" +
                    codec::quoted("protocol error: invalid WAMP message: " + decoded.error()) + ")")
                << base::to_hex(input);
        }
        if (state == State::WaitingToReconnect) {
            EXPECT_EQ(h.session.pending_calls(), 0u);
            EXPECT_FALSE(h.session.logged_in());
            open();
            calls_made += 3;
        } else {
            ASSERT_TRUE(state == State::SessionOpen || state == State::Ready)
                << static_cast<int>(state);
        }
        // A continuation runs at most once: answered and waiting never exceed what was made.
        ASSERT_LE(answered + static_cast<int>(h.session.pending_calls()), calls_made);
    }
}

TEST(Amp0Fuzz, RecordsReadOrFailWithoutCrashing) {
    std::mt19937 rng(109);
    const std::vector<base::Bytes> records = {
        mp::encode(mp::Map{
            {s("gait_path"), s("ab")},
            {s("receiving_id"), s("r")},
            {s("subaccounts"), mp::Array{mp::Array{u(1), s("id"), s("2of2_no_recovery"), u(20)}}}}),
        mp::encode(mp::Array{u(1), u(2), s("0020ab")}),
        mp::encode(mp::Array{mp::Map{{u(0), u(7)}, {u(1), s("ab")}}}),
        mp::encode(
            mp::Map{{s("subaccounts"), mp::Bin{{1, 2}}}, {s("txhash"), s(std::string(64, 'f'))}}),
    };
    const int n = rounds(20000);
    for (int round = 0; round < n; ++round) {
        const base::Bytes input =
            round % 3 == 2 ? random_bytes(rng) : mutate(records[rng() % records.size()], rng);
        (void)mp::read<amp0::models::AuthenticateResult>(input);
        (void)mp::read<amp0::models::Subaccount>(input);
        (void)mp::read<amp0::models::ReceiveAddress>(input);
        (void)mp::read<std::vector<amp0::models::PreviousAddress>>(input);
        (void)mp::read<amp0::models::TransactionEvent>(input);
        if (auto value = mp::decode(input)) {
            // Through a call's answer the outcome is the same as reading the bytes directly.
            const auto direct = mp::read<amp0::models::ReceiveAddress>(input);
            const auto answered =
                amp0::parse_args1<amp0::models::ReceiveAddress>({std::move(*value)});
            ASSERT_EQ(direct.has_value(), answered.has_value()) << base::to_hex(input);
            if (direct) {
                EXPECT_EQ(*direct, *answered);
            }
        }
    }
}

}  // namespace
