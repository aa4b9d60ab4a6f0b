// The peg status popup's amounts over the whole signed range the server may send. This test also
// runs in its own executable built with the undefined behaviour sanitizer, which stops at the
// negation of the smallest value if it is ever done in signed arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "velmarin_desktop/src/model/peg_status.h"

namespace velmarin_desktop::model::peg_status {
namespace {

TEST(PegStatusAmount, IsTheMagnitudeOfEverySignedAmount) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::int64_t amount;
        const char* text;
    } cases[] = {
        {kMin, "92233720368.54775808 LBTC"},
        {kMin + 1, "92233720368.54775807 LBTC"},
        {kMax, "92233720368.54775807 LBTC"},
        {-1, "0.00000001 LBTC"},
        {0, "0.00000000 LBTC"},
        {100'000'000, "1.00000000 LBTC"},
        {-250'000'001, "2.50000001 LBTC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(signed_amount_text(c.amount, "LBTC"), c.text) << c.amount;
    }
}

}  // namespace
}  // namespace velmarin_desktop::model::peg_status
