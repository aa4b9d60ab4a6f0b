#include "zorv_purse/src/purse.h"

#include <algorithm>
#include <utility>

#include "platform/base/src/expected.h"
#include "zorv_purse/src/fx_hash.h"

namespace zorv_purse::purse {

Purse::Purse(std::unique_ptr<update::UpdatesPersister> persister,
             descriptor::PurseDescriptor descriptor, std::unique_ptr<cache::Cache> cache,
             zorv_common::network::Network network, bool utxo_only, bool include_explicit_outputs)
    : persister_(std::move(persister)),
      descriptor_(std::move(descriptor)),
      cache_(std::move(cache)),
      network_(std::move(network)),
      utxo_only_(utxo_only),
      include_explicit_outputs_(include_explicit_outputs) {}

std::uint64_t Purse::status_of(const cache::Cache& cache) const {
    fx_hash::FxHasher hasher;
    hasher.add_word(network_.tag());
    if (const auto* regtest = std::get_if<zorv_common::network::Regtest>(&network_.kind)) {
        // Hashed as a 32-byte array is: its length, then its bytes.
        hasher.add_word(elements::AssetId::kSize);
        hasher.write(regtest->params.policy_asset.span());
    }
    cache.hash(hasher);
    descriptor_.hash_into(hasher);
    return hasher.finish();
}

std::uint64_t Purse::purse_status() const {
    return status_of(*cache_);
}

std::pair<std::uint32_t, std::uint32_t> Purse::last_unused() const {
    return {cache_->last_unused_internal.load(), cache_->last_unused_external.load()};
}

std::expected<cache::Cache::Batch, Error> Purse::get_script_batch(std::uint32_t batch,
                                                                  Chain chain) const {
    return cache_->get_script_batch(batch, descriptor_, chain);
}

std::expected<update::Update, Error> Purse::checked(const cache::Cache& cache,
                                                    update::Update update) const {
    // The wallet keeps its transactions without their proofs (the update brings the secrets
    // they were unblinded to), which are nine tenths of a confidential transaction.
    update::drop_proofs(update);
    if (update.purse_status != 0) {
        const std::uint64_t status = status_of(cache);
        if (status != update.purse_status) {
            return std::unexpected(error::UpdateOnDifferentStatus{status, update.purse_status});
        }
    }
    update.derived_scripts = VM_TRY(
        update::compute_blinding_pubkey_if_missing(std::move(update.derived_scripts), descriptor_));
    // One block below the tip is still taken: a reorganisation can move the tip back by one.
    if (!update.tip.is_empty() &&
        std::uint64_t{update.tip.height} + 1 < std::uint64_t{cache.tip.first}) {
        return std::unexpected(error::UpdateHeightTooOld{update.tip.height, cache.tip.first});
    }
    return update;
}

std::expected<void, Error> Purse::apply_checked(cache::Cache& cache, update::Update update) const {
    if (!update.tip.is_empty()) cache.tip = {update.tip.height, elements::block_hash(update.tip)};
    for (auto& [outpoint, secrets] : update.downloaded.unblinded) {
        cache.unblinded.insert_or_assign(outpoint, secrets);
    }
    for (const auto& derived : update.derived_scripts) {
        const cache::Path path{derived.chain, derived.child};
        cache.paths_by_script.insert_or_assign(derived.script_pubkey, path);
        cache.scripts_by_path.insert_or_assign(
            path, std::pair{derived.script_pubkey, derived.blinding_pubkey});
    }
    // Let go of as they are taken: a merged history's lists are a third of the wallet they
    // build.
    update.downloaded.unblinded = {};
    update.derived_scripts = {};
    // The cache lets each transaction go once stored; the counters of old updates below read
    // them back from the store.
    VM_TRY_VOID(cache.update(update.new_heights, update.deleted_txids,
                             std::exchange(update.downloaded.txs, {}), utxo_only_,
                             std::move(update.unspent), update.version >= 5));
    for (const auto& [height, time] : update.timestamps) {
        cache.timestamps.insert_or_assign(height, time);
    }

    if (update.version >= 4) {
        cache.raise_last_unused(Chain::External, update.last_unused_external);
        cache.raise_last_unused(Chain::Internal, update.last_unused_internal);
        return {};
    }
    // Older updates carry no counters: they follow from the scripts the update's transactions
    // pay to, which the cache now holds with the others.
    std::map<Chain, std::uint32_t> highest;
    const auto note = [&](const Txid& txid) {
        const auto tx = cache.tx(txid);
        if (!tx) return;
        for (const auto& out : tx->outputs) {
            const auto path = cache.paths_by_script.find(out.script_pubkey);
            if (path == cache.paths_by_script.end() || path->second.second.is_hardened()) continue;
            auto [entry, added] = highest.emplace(path->second.first, path->second.second.index());
            if (!added) entry->second = std::max(entry->second, path->second.second.index());
        }
    };
    for (const auto& entry : update.new_heights) note(entry.first);
    for (const Txid& txid : update.deleted_txids) note(txid);
    for (const auto& [chain, index] : highest) cache.raise_last_unused(chain, index + 1);
    return {};
}

std::expected<void, Error> Purse::apply_update_inner(update::Update update) {
    update::Update ready = VM_TRY(checked(*cache_, std::move(update)));
    // A cache update can fail part-way (a transaction that is not its txid, a store that
    // refuses a write); the update goes to a copy so that the wallet is never left half-way.
    std::unique_ptr<cache::Cache> next = cache_->clone();
    VM_TRY_VOID(apply_checked(*next, std::move(ready)));
    cache_ = std::move(next);
    return {};
}

std::expected<void, Error> Purse::replay(update::Update update) {
    update::Update ready = VM_TRY(checked(*cache_, std::move(update)));
    return apply_checked(*cache_, std::move(ready));
}

std::expected<void, Error> Purse::persist_update(update::Update update) {
    const bool txs_persisted = cache_->txs_store->is_persisted();
    if (txs_persisted) {
        // The transactions are on disk and the blob will not repeat them, so the unspent
        // outputs are stored whole rather than rebuilt from transactions at replay.
        if (update.version < 6) update.version = 5;
        update.unspent.assign(cache_->unspent.begin(), cache_->unspent.end());
    }
    return persister_->persist(std::move(update), txs_persisted);
}

std::expected<void, Error> Purse::apply_update(update::Update update) {
    // Before the copy that is applied, and so also out of the stored blob, which would
    // otherwise have every later build read and decode them again.
    update::drop_proofs(update);
    VM_TRY_VOID(apply_update_inner(update));
    return persist_update(std::move(update));
}

}  // namespace zorv_purse::purse
