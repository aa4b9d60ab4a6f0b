// Random and mutated input never breaks the CBOR stream reader: it reads, refuses or waits, and
// what it reads is written back in a form it reads the same way, while every cut of a readable
// value waits for more. Kept short for CI; run under AddressSanitizer (VELMARIN_ASAN) to catch
// out-of-bounds reads.
#include <gtest/gtest.h>

#include <random>

#include "platform/base/src/hex.h"
#include "platform/codec/src/cbor/decode.h"
#include "platform/codec/src/cbor/encode.h"
#include "platform/codec/tests/fuzz_input.h"

namespace {

namespace cbor = codec::cbor;
using base::Bytes;

Bytes seed_encoding() {
    Bytes out = cbor::encode(cbor::Map{
        {cbor::text("id"), cbor::text("17")},
        {cbor::text("result"), cbor::Array{cbor::Tag(2, cbor::bytes({1, 0})), cbor::Float{1.5},
                                           cbor::Float{100000.0}, cbor::Negative{70000}}},
        {cbor::Unsigned{1}, cbor::Simple{cbor::kUndefined}},
        {cbor::bytes(Bytes(30, 7)), cbor::Null{}},
    });
    // An indefinite-length string and array, which only the reader knows.
    const Bytes indefinite = base::from_hex("7f6161626263ff9f01f5ff").value();
    out.insert(out.end(), indefinite.begin(), indefinite.end());
    return out;
}

TEST(CborFuzz, RandomAndMutatedInputIsReadRefusedOrAwaitedCleanly) {
    std::mt19937 rng(20240611);
    const Bytes seed = seed_encoding();
    for (int i = 0; i < 4000; ++i) {
        const Bytes input = codec_fuzz::next_input(i, seed, rng);
        auto result = cbor::decode_front(input);
        if (const auto* bad = std::get_if<cbor::Invalid>(&result)) {
            EXPECT_FALSE(bad->message.empty());
            continue;
        }
        const auto* done = std::get_if<cbor::Decoded>(&result);
        if (done == nullptr) continue;
        ASSERT_GT(done->consumed, 0u);
        ASSERT_LE(done->consumed, input.size()) << base::to_hex(input);
        const auto cut = std::uniform_int_distribution<std::size_t>(0, done->consumed - 1)(rng);
        EXPECT_TRUE(std::holds_alternative<cbor::NeedMore>(
            cbor::decode_front(base::ByteSpan(input).first(cut))))
            << base::to_hex(input) << " cut at " << cut;
        const auto written = cbor::encode(done->value);
        const auto again = cbor::decode(written);
        ASSERT_TRUE(again.has_value()) << base::to_hex(input);
        EXPECT_EQ(cbor::encode(*again), written) << base::to_hex(input);
    }
}

}  // namespace
