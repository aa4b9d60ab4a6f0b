// The fixed-point text of prices, chart labels, fee rates and percentages.
#include "velmarin_desktop/src/model/num.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace velmarin_desktop::model::num {
namespace {

TEST(Fixed, RoundsTheExactValueWithTiesToEven) {
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        std::uint8_t decimals;
        const char* text;
    };
    const Case cases[] = {
        {95000, 2, "95000.00"},
        {0.5, 4, "0.5000"},
        {0.00012345, 8, "0.00012345"},
        // Exact binary ties go to the even digit; values just beside a tie are rounded by their
        // exact value, not by their shortest decimal form.
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {2.675, 2, "2.67"},          // 2.67499999...
        {25712.505, 2, "25712.51"},  // 25712.50500000000101...
        {1e21, 0, "1000000000000000000000"},
        {-1.25, 1, "-1.2"},
        // The sign of a negative value stays, also when it rounds to zero.
        {-0.0, 2, "-0.00"},
        {-0.001, 2, "-0.00"},
        {kNan, 2, "nan"},
        {kInf, 4, "inf"},
        {-kInf, 0, "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixed(c.value, c.decimals), c.text) << c.value << " at " << int{c.decimals};
    }
}

TEST(Fixed, WritesTheLargestDoubleInFull) {
    const std::string text = fixed(std::numeric_limits<double>::max(), 8);
    EXPECT_EQ(text.size(), 309u + 1 + 8);
    EXPECT_TRUE(text.starts_with("17976931348623157"));
    EXPECT_TRUE(text.ends_with(".00000000"));
}

}  // namespace
}  // namespace velmarin_desktop::model::num
