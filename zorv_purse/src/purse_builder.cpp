#include "zorv_purse/src/purse_builder.h"

#include "platform/base/src/expected.h"
#include "platform/base/src/secret.h"
#include "platform/crypto/src/aes_key.h"
#include "zorv_common/src/encrypted_store.h"
#include "zorv_common/src/memory_store.h"

namespace zorv_purse::purse {

namespace {

zorv_common::store::SharedStore maybe_encrypted(zorv_common::store::SharedStore store,
                                                std::optional<bool> requested,
                                                const descriptor::PurseDescriptor& descriptor,
                                                bool encrypt_keys) {
    if (!requested.value_or(store->is_persisted())) return store;
    const base::Secret<crypto::Aes256Key> key(
        crypto::Aes256Key(descriptor.encryption_key_bytes().bytes));
    return std::make_shared<zorv_common::store::EncryptedStore>(std::move(store), key.expose(),
                                                                encrypt_keys);
}

}  // namespace

PurseBuilder::PurseBuilder(zorv_common::network::Network network,
                           descriptor::PurseDescriptor descriptor)
    : network(std::move(network)),
      descriptor(std::move(descriptor)),
      updates_store(std::make_shared<zorv_common::store::FakeStore>(false)) {}

PurseBuilder& PurseBuilder::with_store(zorv_common::store::SharedStore store) {
    updates_store = std::move(store);
    return *this;
}

std::expected<Purse, Error> PurseBuilder::build() const {
    const zorv_common::store::SharedStore txs_source =
        txs_store ? txs_store : std::make_shared<zorv_common::store::MemoryStore>();
    // Stored updates leave their transactions out when the transactions are on disk; a merge
    // would then have to combine updates without them, so none is allowed.
    if (txs_source->is_persisted() && merge_threshold != std::optional<std::size_t>(1)) {
        return std::unexpected(
            error::Generic{"If txs store is persited, merge threshold must be 1"});
    }
    // Transaction keys hold txids, which would tell what the wallet owns; update keys are only
    // numbers.
    auto txs = maybe_encrypted(txs_source, encrypt_txs_store, descriptor, true);
    auto updates = maybe_encrypted(updates_store, encrypt_updates_store, descriptor, false);

    auto cache = std::make_unique<cache::Cache>();
    cache->txs_store = std::move(txs);

    // A descriptor whose spends have no known size could not be spent from by this wallet.
    if (auto definite = descriptor.definite_descriptor(Chain::External, 0)) {
        if (auto weight = definite->max_satisfaction_weight(); !weight) {
            return std::unexpected(error::ElementsMiniscript(weight.error().what()));
        }
    }

    Purse purse(std::make_unique<update::UpdatesPersister>(merge_threshold, std::move(updates)),
                descriptor, std::move(cache), network, utxo_only, include_explicit_outputs);

    const auto apply = [&](update::Update stored) { return purse.replay(std::move(stored)); };
    // Each transaction goes into the cache's store as the blob is read, so that the merged
    // history is never held decoded whole beside the blob and the wallet it builds.
    const auto stage = [&](const Txid& txid, const elements::Transaction& tx) {
        purse.cache_->stage_tx(txid, tx);
    };
    purse.cache_->defer_lists();
    VM_TRY_VOID(purse.persister_->replay(apply, stage));
    VM_TRY_VOID(purse.cache_->end_deferred_lists());

    if (purse.cache_->all_txs.empty()) purse.cache_->add_txids_from_txs_store();
    purse.cache_->add_cannot_unblind_from_store();
    return purse;
}

}  // namespace zorv_purse::purse
