#include "velmarin_common/src/coin_select.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace {

using velmarin_common::coin_select::in_range;
using velmarin_common::coin_select::no_change_or_naive;
using Values = std::vector<std::uint64_t>;

// 3 and forty 2s: every selection holding the 3 is odd, so the search wades through a huge tree
// of selections overshooting 41 before it could ever drop the 3 and find the exact forty.
Values move_limit_values() {
    Values values{3};
    values.insert(values.end(), 40, 2);
    return values;
}

TEST(InRange, FindsTheSelectionWithTheLeastExcessLast) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        std::uint64_t target;
        std::uint64_t range;
        std::size_t count;
        Values values;
        std::optional<Values> expected;
    };
    const std::vector<Case> cases = {
        {"target 0 is met by nothing", 0, 0, 0, {5, 3}, Values{}},
        {"nothing for no values", 1, 10, 0, {}, std::nullopt},
        {"sum below the target", 11, 100, 0, {5, 3, 2}, std::nullopt},
        // 5 alone is found first; 3 and 2 have the same excess and come later.
        {"a later equal excess replaces", 5, 0, 0, {5, 3, 2}, Values{3, 2}},
        {"values in any order", 5, 0, 0, {2, 5, 3}, Values{3, 2}},
        // Excess 2 (5, 4), then 1 (5, 3), then 0 (4, 3).
        {"the least excess wins", 7, 2, 0, {5, 4, 3, 1}, Values{4, 3}},
        {"excess inside the window", 8, 3, 0, {10, 6}, Values{10}},
        {"nothing inside the window", 7, 1, 0, {10, 6, 5}, std::nullopt},
        // An in-window selection is never extended, so 4, 3, 1 is never seen.
        {"exact count", 7, 2, 2, {5, 4, 3, 1}, Values{4, 3}},
        {"no selection of that count", 7, 2, 3, {5, 4, 3, 1}, std::nullopt},
        {"a window past the largest amount", kMax - 1, 5, 0, {kMax - 1}, Values{kMax - 1}},
        {"the move limit keeps the best so far", 40, 1, 0, move_limit_values(),
         [] {
             Values best{3};
             best.insert(best.end(), 19, 2);
             return best;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Values given = c.values;
        EXPECT_EQ(in_range(c.target, c.range, c.count, c.values), c.expected);
        EXPECT_EQ(c.values, given);
    }
}

TEST(InRange, TheExactSelectionBehindTheMoveLimitExists) {
    // Without the 3 the same search finds forty 2s at once: the limit, not the values, kept the
    // answer at excess 1 above.
    EXPECT_EQ(in_range(40, 1, 0, Values(40, 2)), Values(20, 2));
}

TEST(NoChangeOrNaive, TakesAnExactSumElseAPrefix) {
    struct Case {
        const char* name;
        std::uint64_t target;
        Values values;
        std::optional<Values> expected;
    };
    const std::vector<Case> cases = {
        {"exact sum, largest first", 7, {1, 5, 2}, Values{5, 2}},
        // 8 alone would do, but no exact sum exists: the values in their order.
        {"prefix in the given order", 6, {5, 4, 8}, Values{5, 4}},
        {"prefix of all values", 10, {5, 4, 8}, Values{5, 4, 8}},
        {"not enough", 4, {1, 2}, std::nullopt},
        {"no values, target 0", 0, {}, Values{}},
        {"no values", 1, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(no_change_or_naive(c.target, c.values), c.expected);
    }
}

}  // namespace
