/*
 * Tests the random source and the constant-time comparison. Random output has no expected value,
 * so the tests look for signs of a broken fill: bytes that stay zero, a wrong length, or two equal
 * draws. The comparison is tested for its result only, not for its timing.
 */
#include "platform/crypto/src/random.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/crypto/src/aes_key.h"
#include "platform/crypto/src/constant_time.h"

namespace {

using base::Bytes;

// Every byte position of a drawn value gets written: over a few draws none stays zero.
TEST(Random, FillsEveryByte) {
    std::array<bool, 32> seen_nonzero{};
    // With uniform bytes, a given position is zero in all eight draws with a chance of 2^-64, so a
    // failure points to a byte that is not written.
    for (int draw = 0; draw < 8; ++draw) {
        const auto key = crypto::random_value<crypto::Aes256Key>();
        for (std::size_t i = 0; i < key.size(); ++i)
            seen_nonzero[i] = seen_nonzero[i] || key[i] != 0;
    }
    for (std::size_t i = 0; i < seen_nonzero.size(); ++i) EXPECT_TRUE(seen_nonzero[i]) << i;

    const Bytes long_draw = crypto::random_bytes(1000);
    ASSERT_EQ(long_draw.size(), 1000u);
    // Looks at the end of the buffer, where a fill that stopped early would leave zeros.
    EXPECT_NE(Bytes(long_draw.end() - 32, long_draw.end()), Bytes(32, 0));
    EXPECT_TRUE(crypto::random_bytes(0).empty());
}

TEST(Random, DrawsDiffer) {
    EXPECT_NE(crypto::random_value<crypto::GcmSivNonce>(),
              crypto::random_value<crypto::GcmSivNonce>());
    EXPECT_NE(crypto::random_bytes(32), crypto::random_bytes(32));
}

// The altered copies differ by one bit in the first or the last byte, so a comparison that leaves
// out either end fails here. Values of unequal length must compare as different, even when one is
// a prefix of the other.
TEST(ConstantTime, ComparesWholeValues) {
    const Bytes tag(32, 0xaa);
    Bytes first = tag;
    first[0] ^= 1;
    Bytes last = tag;
    last[31] ^= 0x80;
    EXPECT_TRUE(crypto::constant_time_equal(tag, Bytes(32, 0xaa)));
    EXPECT_FALSE(crypto::constant_time_equal(tag, first));
    EXPECT_FALSE(crypto::constant_time_equal(tag, last));
    EXPECT_FALSE(crypto::constant_time_equal(tag, Bytes(31, 0xaa)));
    EXPECT_FALSE(crypto::constant_time_equal(Bytes{}, tag));
    EXPECT_TRUE(crypto::constant_time_equal(Bytes{}, Bytes{}));
}

}  // namespace
