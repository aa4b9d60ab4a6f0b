// Random and mutated input never breaks the MessagePack reader, and whatever it reads is
// written back in a form it reads the same way. Kept short for CI; run under AddressSanitizer
// (VELMARIN_ASAN) to catch out-of-bounds reads.
#include <gtest/gtest.h>

#include <random>

#include "platform/base/src/hex.h"
#include "platform/codec/src/msgpack/decode.h"
#include "platform/codec/src/msgpack/encode.h"
#include "platform/codec/tests/fuzz_input.h"

namespace {

namespace mp = codec::msgpack;
using base::Bytes;

Bytes seed_encoding() {
    const mp::Value rich = mp::Array{
        mp::Map{{mp::str("k"), mp::UInt{70000}}, {mp::Int{-3}, mp::Bin{{1, 2, 3}}}},
        mp::Ext{-1, {0, 0, 0, 1}},
        mp::Float32{1.5f},
        mp::Float64{-2.25},
        mp::str(std::string(40, 'x')),
        mp::Array{mp::Nil{}, true, false, mp::Int{-100000}},
    };
    return mp::encode(rich);
}

TEST(MsgpackFuzz, RandomAndMutatedInputIsReadOrRefusedCleanly) {
    std::mt19937 rng(20240611);
    const Bytes seed = seed_encoding();
    for (int i = 0; i < 4000; ++i) {
        const Bytes input = codec_fuzz::next_input(i, seed, rng);
        const auto decoded = mp::decode_prefix(input);
        if (!decoded) {
            EXPECT_FALSE(decoded.error().message.empty());
            continue;
        }
        ASSERT_LE(decoded->consumed, input.size()) << base::to_hex(input);
        const auto written = mp::encode(decoded->value);
        const auto again = mp::decode(written);
        ASSERT_TRUE(again.has_value()) << base::to_hex(input);
        EXPECT_EQ(mp::encode(*again), written) << base::to_hex(input);
    }
}

}  // namespace
