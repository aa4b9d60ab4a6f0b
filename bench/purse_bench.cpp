// A wallet with a long history, kept as the Liquid account manager keeps it (updates encrypted
// in files, merged past 20, transactions in memory): how long it takes to build from its store,
// and then to answer its balances and the first page of its history. Builds for two sizes show
// whether building grows in line with the history. Last, stores that were never merged: each
// stored update is checked against the wallet status and applied to the cache, both of which
// go over the whole wallet, so those builds grow with updates times history.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/purse_history.h"
#include "zorv_common/src/file_store.h"
#include "zorv_common/src/memory_store.h"
#include "zorv_purse/src/cache.h"
#include "zorv_purse/src/purse_builder.h"

namespace {

using namespace purse_history;
using zorv_purse::purse::PurseBuilder;

PurseBuilder account_builder(const std::filesystem::path& dir) {
    PurseBuilder b(zorv_common::network::Network::default_regtest(),
                   *zorv_purse::descriptor::PurseDescriptor::from_str(kDescriptor));
    auto store = zorv_common::store::FileStore::create(dir);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().what().c_str());
        std::exit(1);
    }
    b.with_store(std::move(*store));
    b.encrypt_updates_store = true;
    b.merge_threshold = 20;
    return b;
}

int run(std::uint32_t count, const std::filesystem::path& dir, bool queries) {
    std::filesystem::remove_all(dir);
    const PurseBuilder builder = account_builder(dir);
    auto live = builder.build();
    if (!live) return 1;
    const History h = make_history(live->purse_descriptor(), live->network().policy_asset(), count);

    // The first full scan brings most of the history in one update, later scans one
    // transaction each: the store a merge threshold of 20 leaves after `count` scans.
    auto start = Clock::now();
    const std::uint32_t bulk = count - kTailUpdates;
    if (auto applied = live->apply_update(scan_of(*live, h, 0, bulk)); !applied) {
        std::fprintf(stderr, "%s\n", applied.error().what().c_str());
        return 1;
    }
    const double first_scan = ms_since(start);
    start = Clock::now();
    for (std::uint32_t i = bulk; i < count; ++i) {
        if (!live->apply_update(scan_of(*live, h, i, i + 1))) return 1;
    }
    const double per_scan = ms_since(start) / kTailUpdates;

    start = Clock::now();
    auto built = builder.build();
    const double build = ms_since(start);
    if (!built || built->purse_status() != live->purse_status()) {
        std::fprintf(stderr, "the rebuilt wallet differs from the live one\n");
        return 1;
    }
    std::printf("%u transactions, %zu wallet outputs in %zu stored updates:\n", count,
                built->cache().unblinded.size(), *built->persister().next_update_index());
    std::printf("  build from the store                   %9.1f ms\n", build);
    if (!queries) return 0;
    std::printf("  first scan applied to the live wallet  %9.1f ms\n", first_scan);
    std::printf("  one later scan applied, on average     %9.1f ms\n", per_scan);

    start = Clock::now();
    const auto utxos = built->utxos();
    std::map<elements::AssetId, std::uint64_t> balances;
    for (const auto& u : *utxos) balances[u.unblinded.asset] += u.unblinded.value;
    const double balance_ms = ms_since(start);
    start = Clock::now();
    const auto page = built->transactions_paginated(0, 20);
    const double page_ms = ms_since(start);
    start = Clock::now();
    const std::uint64_t status = built->purse_status();
    const double status_ms = ms_since(start);
    if (!utxos || !page || page->size() != 20 || status == 0) return 1;
    std::printf("  balances (%zu assets, %5zu unspent)    %9.1f ms\n", balances.size(),
                utxos->size(), balance_ms);
    std::printf("  first page of 20 transactions          %9.1f ms\n", page_ms);
    std::printf("  wallet status                          %9.1f ms\n", status_ms);
    return 0;
}

// A store that was never merged: `count` updates of one transaction each, replayed one by one.
int run_unmerged(std::uint32_t count) {
    PurseBuilder builder(zorv_common::network::Network::default_regtest(),
                         *zorv_purse::descriptor::PurseDescriptor::from_str(kDescriptor));
    builder.with_store(std::make_shared<zorv_common::store::MemoryStore>());
    auto live = builder.build();
    if (!live) return 1;
    const History h = make_history(live->purse_descriptor(), live->network().policy_asset(), count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!live->apply_update(scan_of(*live, h, i, i + 1))) return 1;
    }
    const auto start = Clock::now();
    auto built = builder.build();
    const double build = ms_since(start);
    if (!built || built->purse_status() != live->purse_status()) return 1;
    std::printf("%u unmerged updates of one transaction each:\n", count);
    std::printf("  build from the store                   %9.1f ms\n", build);
    return 0;
}

}  // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("velmarin-purse-bench-" + std::to_string(::getpid()));
    int failed = run(1'000, dir, false);
    if (!failed) failed = run(10'000, dir, true);
    if (!failed) failed = run_unmerged(500);
    if (!failed) failed = run_unmerged(1'000);
    std::filesystem::remove_all(dir);
    return failed;
}
