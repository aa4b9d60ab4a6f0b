// Change-free selection over plain amounts: a depth-first search for a subset whose sum falls in
// a window above the target, so that a small surplus can go to the fee instead of a change
// output. Both coin selections use it; they map the amounts back to their coins themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmarin_common::coin_select {

// The search stops after this many moves (each inclusion, and each exclusion when it backs
// up), so that a selection stays quick however many coins a wallet holds.
inline constexpr std::size_t kMaxMoves = 100'000;

// A subset of `values` whose sum lies in [target, target + range] with the least excess over
// the target among those the search meets, largest value first; none when it meets none (the
// sum of all values below the target is answered without searching). A later selection with an
// excess equal to the best replaces it. With `count` above zero only selections of exactly
// that many values count. When the move limit is reached, the best selection found until then
// is the answer. The sum of `values` must fit in 64 bits (a bug otherwise); a window reaching
// past the largest amount is cut there, which changes nothing as no sum can pass it.
std::optional<std::vector<std::uint64_t>> in_range(std::uint64_t target, std::uint64_t range,
                                                   std::size_t count,
                                                   std::span<const std::uint64_t> values);

// An exact-sum selection of `values` when the search finds one (largest first), otherwise the
// shortest prefix of `values` in the given order whose sum reaches `target`; none when even all
// of them fall short. No values and a zero target give the empty selection.
std::optional<std::vector<std::uint64_t>> no_change_or_naive(std::uint64_t target,
                                                             std::span<const std::uint64_t> values);

}  // namespace velmarin_common::coin_select
