// Assembles a wallet: chooses and encrypts its stores, then replays every scan update already
// stored, so that a wallet rebuilt at start is in the state it had when the process stopped.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>

#include "zorv_common/src/network.h"
#include "zorv_common/src/store.h"
#include "zorv_purse/src/descriptor.h"
#include "zorv_purse/src/error.h"
#include "zorv_purse/src/purse.h"

namespace zorv_purse::purse {

class PurseBuilder {
public:
    // Defaults: nothing kept of applied updates, transactions in memory, no merging, explicit
    // outputs not counted, stores encrypted exactly when they persist.
    PurseBuilder(zorv_common::network::Network network, descriptor::PurseDescriptor descriptor);

    zorv_common::network::Network network;
    descriptor::PurseDescriptor descriptor;
    // More stored updates than this are merged into one.
    std::optional<std::size_t> merge_threshold;
    zorv_common::store::SharedStore updates_store;
    // Null: a new in-memory store for each wallet built, so two wallets built from one builder
    // never share their transactions.
    zorv_common::store::SharedStore txs_store;
    // Never set in this system: such a wallet cannot be scanned from an Electrum server.
    bool utxo_only = false;
    // Whether outputs with zero blinding factors count in unspent outputs and balances.
    bool include_explicit_outputs = false;
    // true: wrap the store in an EncryptedStore keyed by the descriptor; false: never; absent:
    // exactly when the store persists.
    std::optional<bool> encrypt_updates_store;
    std::optional<bool> encrypt_txs_store;

    // Both replace the updates store.
    PurseBuilder& with_store(zorv_common::store::SharedStore store);
    PurseBuilder& with_updates_store(zorv_common::store::SharedStore store) {
        return with_store(std::move(store));
    }

    // The wallet with every stored update replayed in index order, up to the first index that
    // holds none, then merged past the threshold. A merge that a kill cut short is finished
    // first, and updates stored past the first missing index are removed unreplayed. Generic ("If
    // txs store is persited, merge threshold must be 1") when the transactions store persists and
    // the threshold is not 1; ElementsMiniscript when the descriptor's satisfaction weight is
    // unknown; a stored update that does not read or apply fails the build with its error, so that
    // the caller can start again from a full scan.
    std::expected<Purse, Error> build() const;
};

}  // namespace zorv_purse::purse
