// One watch-only Liquid wallet: its descriptor, the cache of what its scans found, the store of
// the scan updates it applied, and the queries on its outputs, transactions and addresses.
// Built by PurseBuilder; changed only by applying scan updates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/elements/src/address.h"
#include "platform/elements/src/pset.h"
#include "zorv_common/src/network.h"
#include "zorv_purse/src/cache.h"
#include "zorv_purse/src/descriptor.h"
#include "zorv_purse/src/error.h"
#include "zorv_purse/src/model.h"
#include "zorv_purse/src/purse_state.h"
#include "zorv_purse/src/update.h"
#include "zorv_purse/src/updates_persister.h"

namespace zorv_purse::purse {

using descriptor::Chain;
using elements::OutPoint;
using elements::Txid;
using error::Error;

class PurseBuilder;

// The wallet takes no lock of its own: its owner lets many queries (and scans) read it at once,
// or one caller apply an update.
class Purse final : public PurseState {
public:
    // Checks `update` against the wallet's state, applies it and stores it. Nothing is stored
    // when it does not apply; a failure to store is returned, the update staying applied.
    std::expected<void, Error> apply_update(update::Update update);
    // Checks and applies `update` without storing it. All or nothing: on any failure the wallet
    // is as it was. UpdateOnDifferentStatus for an update computed on another state,
    // UpdateHeightTooOld for a tip more than one block below the wallet's, and the failures of
    // completing blinding keys and of the cache update.
    std::expected<void, Error> apply_update_inner(update::Update update);
    // Stores an applied update. With a transactions store on disk the update is kept as a
    // version-5 update whose unspent list is the wallet's whole unspent set.
    std::expected<void, Error> persist_update(update::Update update);

    // PurseState.
    std::uint64_t purse_status() const override;
    descriptor::PurseDescriptor descriptor() const override { return descriptor_; }
    std::pair<std::uint32_t, std::uint32_t> last_unused() const override;
    std::expected<cache::Cache::Batch, Error> get_script_batch(std::uint32_t batch,
                                                               Chain chain) const override;
    std::set<Txid> txs() const override { return cache_->all_txs; }

    // Every wallet output, spent or not, by transaction in display order and then by index.
    // Generic ("txos no tx <txid>") when a listed transaction is not in the transactions store.
    // Outputs without secrets, without a normal derivation or without an address are left out.
    std::expected<std::vector<model::WalletTxOut>, Error> txos() const;
    std::expected<std::map<OutPoint, model::WalletTxOut>, Error> txos_map() const;
    // The unspent outputs, largest value first (equal values in outpoint order). Explicit
    // outputs only with include_explicit_outputs. Generic "missing unblinded", "missing index"
    // or "invalid scriptpubkey" for an unspent output the wallet cannot describe.
    std::expected<std::vector<model::WalletTxOut>, Error> utxos() const;

    // The transactions in display order, skipping `offset` and visiting at most `limit`. One
    // that touches no wallet output is left out but still counts against `limit`. Generic
    // ("list_tx no tx <txid>") when a listed transaction is not in the store.
    std::expected<std::vector<model::WalletTx>, Error> transactions_paginated(
        std::size_t offset, std::size_t limit) const;
    std::expected<std::vector<model::WalletTx>, Error> transactions() const {
        return transactions_paginated(0, std::numeric_limits<std::size_t>::max());
    }
    // The whole list that `transactions` returns, handed to `take` in pages of at most `page`
    // transactions (fewer where some are left out), in display order. A caller that converts
    // each page holds one page of them at a time, and the order and the check of the store
    // are computed once for the whole list instead of once per page. The first failure ends
    // the listing; the pages taken before it stay taken. A page of 0 is taken as 1.
    std::expected<void, Error> transactions_by_page(
        std::size_t page, const std::function<void(std::vector<model::WalletTx>)>& take) const;
    // One transaction, none when it is not in the store; never left out.
    std::expected<std::optional<model::WalletTx>, Error> transaction(const Txid& txid) const;

    // The tip's height, its block hash and its block time when known.
    std::tuple<std::uint32_t, elements::BlockHash, std::optional<std::uint32_t>> tip() const;

    // A receive (`address`) or change (`change`) address and the index it is at: `index`, or
    // the chain's first unused one when none is given. A descriptor without wildcard takes no
    // index (IndexWithoutWildcard); a list of scripts needs one (UnsupportedWithoutDescriptor).
    std::expected<std::pair<elements::Address, std::uint32_t>, Error> address(
        std::optional<std::uint32_t> index) const;
    std::expected<std::pair<elements::Address, std::uint32_t>, Error> change(
        std::optional<std::uint32_t> index) const;
    // The chain and index of an own script. ScriptNotMine for another script; Generic
    // ("unexpected hardened derivation") for a hardened one.
    std::expected<std::pair<Chain, std::uint32_t>, Error> index(
        const bitcoin::Script& script_pubkey) const;

    // Fills the derivations and scripts of the PSET's own inputs (by their witness UTXO) and
    // outputs from the descriptor, and records the descriptor's extended keys with origins
    // among its global keys. Inputs and outputs of other wallets are left as they are; a wallet
    // that is a list of scripts changes nothing. Inputs and outputs filled before a failure
    // keep their changes.
    std::expected<void, Error> add_details(elements::Pset& pset) const;

    descriptor::PurseDescriptor purse_descriptor() const { return descriptor_; }

    const cache::Cache& cache() const { return *cache_; }
    const zorv_common::network::Network& network() const { return network_; }
    update::UpdatesPersister& persister() { return *persister_; }
    bool include_explicit_outputs() const { return include_explicit_outputs_; }
    bool utxo_only() const { return utxo_only_; }

private:
    friend class PurseBuilder;
    Purse(std::unique_ptr<update::UpdatesPersister> persister,
          descriptor::PurseDescriptor descriptor, std::unique_ptr<cache::Cache> cache,
          zorv_common::network::Network network, bool utxo_only, bool include_explicit_outputs);

    std::uint64_t status_of(const cache::Cache& cache) const;
    // The checks that change nothing: the status and the tip height, and the update with its
    // blinding keys filled in.
    std::expected<update::Update, Error> checked(const cache::Cache& cache,
                                                 update::Update update) const;
    // Applies a checked update to `cache`; a failure can leave `cache` part-way.
    std::expected<void, Error> apply_checked(cache::Cache& cache, update::Update update) const;
    // Replays a stored update straight into the wallet's cache: a failure fails the whole build,
    // so there is no state to keep.
    std::expected<void, Error> replay(update::Update update);

    // The wallet output at `outpoint`, or none when its script makes no address.
    std::optional<model::WalletTxOut> wallet_txout(const OutPoint& outpoint,
                                                   const bitcoin::Script& script_pubkey,
                                                   const elements::TxOutSecrets& secrets,
                                                   std::pair<Chain, std::uint32_t> path,
                                                   std::optional<std::uint32_t> height,
                                                   bool is_spent) const;
    // Output `outpoint` of `tx` as `txos` lists it; none when it is not there, or its script
    // has no normal derivation or no address.
    std::optional<model::WalletTxOut> listed_txout(const OutPoint& outpoint,
                                                   const elements::Transaction& tx,
                                                   const elements::TxOutSecrets& secrets,
                                                   std::optional<std::uint32_t> height) const;
    // The entries of txos_map() that a transaction's listing reads: its own outputs and the
    // outputs its inputs spend. Added to `into`.
    std::expected<void, Error> add_touched_txos(const Txid& txid, const elements::Transaction& tx,
                                                std::map<OutPoint, model::WalletTxOut>& into) const;
    // The failure txos_map() would report for a listed transaction missing from the store.
    std::expected<void, Error> check_listed_txs() const;
    // The listed transactions of `sorted` from `first` to before `end`, appended to `out`.
    std::expected<void, Error> list_range(
        const std::vector<std::pair<Txid, std::optional<std::uint32_t>>>& sorted, std::size_t first,
        std::size_t end, std::vector<model::WalletTx>& out) const;
    model::WalletTx wallet_tx(const Txid& txid, elements::Transaction tx,
                              std::optional<std::uint32_t> height,
                              const std::map<OutPoint, model::WalletTxOut>& txos) const;
    std::expected<std::pair<elements::Address, std::uint32_t>, Error> address_on(
        Chain chain, std::optional<std::uint32_t> index) const;

    std::unique_ptr<update::UpdatesPersister> persister_;
    descriptor::PurseDescriptor descriptor_;
    std::unique_ptr<cache::Cache> cache_;
    zorv_common::network::Network network_;
    bool utxo_only_ = false;
    bool include_explicit_outputs_ = false;
};

}  // namespace zorv_purse::purse
