/*
 * Searches plain amounts for a subset that hits a target closely. The main search sorts the values
 * in descending order and walks the include-or-exclude choices depth first, using running sums to
 * abandon hopeless branches. The second function first asks that search for an exact sum and
 * otherwise takes values from the front of the caller's list.
 */
#include "velmarin_common/src/coin_select.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "platform/base/src/assert.h"

namespace velmarin_common::coin_select {

std::optional<std::vector<std::uint64_t>> in_range(std::uint64_t target, std::uint64_t range,
                                                   std::size_t count,
                                                   std::span<const std::uint64_t> values) {
    std::vector<std::uint64_t> sorted(values.begin(), values.end());
    std::ranges::sort(sorted, std::greater<>());

    std::uint64_t total = 0;
    for (const std::uint64_t v : sorted) {
        VM_ASSERT(v <= std::numeric_limits<std::uint64_t>::max() - total,
                  "the sum of the values overflows");
        total += v;
    }
    // Also ensures that the loop starts with a target still within reach.
    if (total < target) return std::nullopt;
    const std::uint64_t upper = range > std::numeric_limits<std::uint64_t>::max() - target
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : target + range;

    // current + remaining never exceeds total: they sum disjoint positions.
    std::size_t i = 0;
    std::vector<std::size_t> chosen;
    std::uint64_t current = 0;
    std::uint64_t remaining = total;
    std::optional<std::vector<std::size_t>> best;
    // Starting at the maximum lets the first valid selection pass the comparison below.
    std::uint64_t best_excess = std::numeric_limits<std::uint64_t>::max();
    std::size_t moves = 0;

    while (true) {
        bool backtrack = true;
        // Values are unsigned, so adding more cannot bring a sum back under the window, and a
        // branch that falls short even with everything left is hopeless.
        if (current > upper || current + remaining < target) {
        } else if (current >= target) {
            const std::uint64_t excess = current - target;
            if (excess <= best_excess && (count == 0 || chosen.size() == count)) {
                best = chosen;
                best_excess = excess;
            }
            // A selection already in the window is never extended.
        } else if (count != 0 && chosen.size() == count) {
        } else {
            // current < target <= current + remaining, so a value at i or after is left.
            chosen.push_back(i);
            current += sorted[i];
            remaining -= sorted[i];
            ++i;
            backtrack = false;
        }
        if (backtrack) {
            // No earlier inclusion is left to undo, so every branch has been visited or ruled out.
            if (chosen.empty()) break;
            const std::size_t k = chosen.back();
            // Positions after k that were skipped are undecided again.
            while (i - 1 > k) {
                --i;
                remaining += sorted[i];
            }
            // The value at k leaves the sum but does not return to remaining, as this branch goes
            // on without it. For 7, 5, 3 and target 8, both 7 + 5 and 7 + 3 overshoot; dropping 7
            // restores 5 and 3 as undecided, and 5 + 3 hits.
            current -= sorted[k];
            chosen.pop_back();
            i = k + 1;
        }
        if (++moves == kMaxMoves) break;
    }

    if (!best) return std::nullopt;
    std::vector<std::uint64_t> out;
    out.reserve(best->size());
    // Positions ascend within a selection, so the values come out largest first.
    for (const std::size_t position : *best) out.push_back(sorted[position]);
    return out;
}

std::optional<std::vector<std::uint64_t>> no_change_or_naive(
    std::uint64_t target, std::span<const std::uint64_t> values) {
    if (auto exact = in_range(target, 0, 0, values)) return exact;
    std::vector<std::uint64_t> taken;
    std::uint64_t sum = 0;
    // The caller's order counts here, not size: for 2, 9, 4 and target 10 the search finds no
    // exact sum and the prefix 2, 9 is returned.
    for (const std::uint64_t v : values) {
        if (sum >= target) break;
        taken.push_back(v);
        sum += v;
    }
    if (sum < target) return std::nullopt;
    return taken;
}

}  // namespace velmarin_common::coin_select
