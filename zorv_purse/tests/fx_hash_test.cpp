#include "zorv_purse/src/fx_hash.h"

#include <gtest/gtest.h>

namespace zorv_purse::fx_hash {
namespace {

// Eight-byte words, then a four-byte word, then single bytes, then the text's 0xFF: each step
// of the byte rule shows in a text of 15 bytes.
TEST(FxHashTest, TextsFollowTheWordRule) {
    FxHasher hasher;
    hasher.write_str("abcdefghijklmno");
    EXPECT_EQ(hasher.finish(), 0x249ba747687e39fcULL);

    FxHasher empty;
    empty.write_str("");
    EXPECT_EQ(empty.finish(), 0xffULL * FxHasher::kMultiplier);
}

}  // namespace
}  // namespace zorv_purse::fx_hash
