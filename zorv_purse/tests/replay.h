// Applying a stored update to a cache as the wallet does, for the tests of stored updates:
// the status check, the tip, unblinded outputs, scripts, the cache's own update, block times
// and counters.
#pragma once

#include <string>

#include "zorv_purse/src/cache.h"
#include "zorv_purse/src/fx_hash.h"
#include "zorv_purse/src/update.h"

namespace fixture {

inline std::uint64_t status_of(const zorv_purse::cache::Cache& cache) {
    zorv_purse::fx_hash::FxHasher hasher;
    cache.hash(hasher);
    return hasher.finish();
}

// Empty when applied; the failure's text otherwise.
inline std::string apply_update(zorv_purse::cache::Cache& cache,
                                const zorv_purse::update::Update& u) {
    using zorv_purse::descriptor::Chain;
    if (u.purse_status != 0 && u.purse_status != status_of(cache)) return "status differs";
    if (!u.tip.is_empty()) cache.tip = {u.tip.height, elements::block_hash(u.tip)};
    for (const auto& [outpoint, secrets] : u.downloaded.unblinded) {
        cache.unblinded.insert_or_assign(outpoint, secrets);
    }
    for (const auto& d : u.derived_scripts) {
        cache.paths_by_script.insert_or_assign(d.script_pubkey,
                                               zorv_purse::cache::Path{d.chain, d.child});
        cache.scripts_by_path.insert_or_assign(zorv_purse::cache::Path{d.chain, d.child},
                                               std::pair{d.script_pubkey, d.blinding_pubkey});
    }
    auto updated = cache.update(u.new_heights, u.deleted_txids, u.downloaded.txs, false, u.unspent,
                                u.version >= 5);
    if (!updated) return updated.error().what();
    for (const auto& [height, time] : u.timestamps) cache.timestamps.insert_or_assign(height, time);
    if (u.version >= 4) {
        cache.raise_last_unused(Chain::External, u.last_unused_external);
        cache.raise_last_unused(Chain::Internal, u.last_unused_internal);
    }
    return "";
}

}  // namespace fixture
