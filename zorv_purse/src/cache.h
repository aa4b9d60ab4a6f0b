// What one watch-only Liquid wallet has learned from its scans: its scripts and their
// derivation paths, its transactions and their heights, its unspent and unblinded outputs, the
// chain tip, block times and how far each chain is used. Full transactions live encoded in a
// key-value store beside it. The cache also feeds the wallet status, the hash that ties every
// scan update to the wallet state it was computed on.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/script.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/transaction.h"
#include "platform/elements/src/unblind.h"
#include "platform/secp/src/keys.h"
#include "zorv_common/src/store.h"
#include "zorv_purse/src/descriptor.h"
#include "zorv_purse/src/error.h"
#include "zorv_purse/src/fx_hash.h"
#include "zorv_purse/src/update.h"

namespace zorv_purse::cache {

using descriptor::Chain;
using elements::OutPoint;
using elements::Txid;

// Keys of the records the cache keeps in its transactions store.
inline constexpr std::string_view kTxKeyPrefix = "purse:tx:";  // then the txid, display hex
inline constexpr std::string_view kTxidsKey = "purse:txids";
inline constexpr std::string_view kCannotUnblindKey = "purse:cannot_unblind_txids";

// A transaction paired with the id it was asked for.
using TxidTx = std::pair<Txid, elements::Transaction>;
using Path = std::pair<Chain, bitcoin::ChildNumber>;

// Every map is ordered by its key as the wallet status sorts it (ids and scripts by unsigned
// bytes, a script before the longer ones it begins; paths by chain, normal before hardened,
// then index; outpoints by txid, then index), so the status is the same in every run.
class Cache {
public:
    // Empty, with a new in-memory transactions store.
    Cache();
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    // A copy of every field, sharing this cache's transactions store. Changing the copy leaves
    // this cache as it is, so an update can be tried on a copy and dropped whole if it fails.
    std::unique_ptr<Cache> clone() const;

    // Where transactions and the two txid lists are kept.
    zorv_common::store::SharedStore txs_store;
    // Txids whose transaction is in txs_store; only grows.
    std::set<Txid> all_txs;
    // Every script the wallet owns, and the same derivations keyed the other way.
    std::map<bitcoin::Script, Path> paths_by_script;
    std::map<Path, std::pair<bitcoin::Script, std::optional<secp::PublicKey>>> scripts_by_path;
    // The wallet's transactions now; absent height = unconfirmed.
    std::map<Txid, std::optional<std::uint32_t>> heights;
    std::map<OutPoint, bitcoin::Script> unspent;
    // Every output the wallet could unblind, spent or not; only grows.
    std::map<OutPoint, elements::TxOutSecrets> unblinded;
    // Downloaded transactions that touched no unblinded output when they were applied.
    std::set<Txid> cannot_unblind;
    // Block time by height.
    std::map<std::uint32_t, std::uint32_t> timestamps;
    // The chain tip last applied: height and block hash.
    std::pair<std::uint32_t, elements::BlockHash> tip;
    // First index of each chain that no transaction has used; only ever raised.
    std::atomic<std::uint32_t> last_unused_external{0};
    std::atomic<std::uint32_t> last_unused_internal{0};

    // Scripts are derived in batches of this many indexes.
    static constexpr std::uint32_t kBatchSize = 20;

    // The script and blinding key at (chain, child): from scripts_by_path when it is there
    // (`cached`), else derived from `descriptor`, whose error is passed on. Nothing is added.
    struct Derivation {
        bitcoin::Script script_pubkey;
        std::optional<secp::PublicKey> blinding_pubkey;
        bool cached = false;
    };
    std::expected<Derivation, error::Error> get_or_derive(
        Chain chain, bitcoin::ChildNumber child,
        const descriptor::PurseDescriptor& descriptor) const;

    // Batch `batch` of `chain`: the normal indexes 20·batch to 20·batch + 19. A list of scripts
    // has all its scripts in batch 0, as External, and nothing in later batches. `cached` is
    // that of the batch's last derivation (true for an empty batch). BitcoinBIP32Error for an
    // index of 2^31 or more.
    struct Batch {
        std::vector<update::DerivedScript> scripts;
        bool cached = true;
    };
    std::expected<Batch, error::Error> get_script_batch(
        std::uint32_t batch, const descriptor::PurseDescriptor& descriptor, Chain chain) const;

    // Raises the counter of `chain` to `index` if it is below; safe through a shared reference.
    void raise_last_unused(Chain chain, std::uint32_t index);

    // The transactions in display order: the greater height first, unconfirmed ones before all
    // confirmed ones, and equal heights by txid bytes, greater first. Each with its height.
    std::vector<std::pair<Txid, std::optional<std::uint32_t>>> sorted_txids() const;

    // The transaction `txid` from the store; nothing when it is missing, unreadable or does not
    // decode to the last byte.
    std::optional<elements::Transaction> tx(const Txid& txid) const;
    // The script of the output at `outpoint`, looked up first in `txs`, then in the store.
    std::optional<bitcoin::Script> outpoint_script(const OutPoint& outpoint,
                                                   const std::vector<TxidTx>& txs) const;

    // Notes whether `tx` touches an unblinded output (one of its own or a previous output of
    // one of its inputs); true when cannot_unblind changed.
    bool set_cannot_unblind(const Txid& txid, const elements::Transaction& tx);
    // Writes cannot_unblind to the store.
    std::expected<void, error::Error> persist_cannot_unblind() const;
    // Adds the txid lists kept in the store. A list that is missing, unreadable or not a JSON
    // array of strings adds nothing; strings that are no txid are skipped.
    void add_txids_from_txs_store();
    void add_cannot_unblind_from_store();

    // Applies an update's transactions, heights and unspent outputs. `snapshot_version` is true
    // for updates of version 5 or more, whose unspent list is a full snapshot. TxidMismatch when
    // a transaction is not the one it is paired with (those before it are kept), StoreError when
    // the store fails a write. Each transaction is let go of once it is stored, so that a whole
    // history is never held twice, decoded and stored.
    std::expected<void, error::Error> update(
        const std::vector<std::pair<Txid, std::optional<std::uint32_t>>>& new_heights,
        const std::vector<Txid>& deleted_txids, std::vector<TxidTx> downloaded_txs, bool utxo_only,
        std::vector<std::pair<OutPoint, bitcoin::Script>> unspent_list, bool snapshot_version);

    // A transaction of a stored update handed over while its blob is read, before the rest of
    // the update: stored at once, so that a build never holds a whole history decoded, and taken
    // as one of the update's own transactions by the next `update`. A store failure is returned
    // by that `update`.
    void stage_tx(const Txid& txid, const elements::Transaction& tx);

    // While a build replays the stored updates, nothing reads the two txid lists in the store
    // or the display order; each is a pass over the whole history, so they are brought up to
    // date once, when the replay ends, instead of after every update.
    void defer_lists() { deferring_ = true; }
    std::expected<void, error::Error> end_deferred_lists();

    // Feeds the fields the wallet status covers, in their fixed order. sorted_txids, unspent,
    // cannot_unblind and the store are left out.
    void hash(fx_hash::FxHasher& hasher) const;

private:
    // What the steps of an update read of a transaction: the outpoints it spends and its
    // outputs' scripts, a fraction of the transaction.
    struct TxFacts {
        std::vector<OutPoint> spends;
        std::vector<bitcoin::Script> scripts;
    };
    static TxFacts facts_of(const elements::Transaction& tx);
    // An update's transactions by txid (the first of a repeated one), so that the steps of an
    // update look each one up instead of scanning the list.
    using TxIndex = std::map<Txid, TxFacts>;
    static TxIndex index_txs(const std::vector<TxidTx>& txs);
    // The facts of `txid` from `txs`, else from the store into `held`; null when neither has it.
    const TxFacts* find_tx(const Txid& txid, const TxIndex& txs,
                           std::optional<TxFacts>& held) const;
    std::optional<bitcoin::Script> outpoint_script(const OutPoint& outpoint,
                                                   const TxIndex& txs) const;
    bool mark_cannot_unblind(const Txid& txid, const TxFacts& facts);
    // Stores each transaction, notes its facts in `index` and lets it go.
    std::expected<void, error::Error> extend_all_txs(std::vector<TxidTx>& txs, TxIndex& index);
    // Writes the list of all_txs, or notes it for the end of a replay.
    std::expected<void, error::Error> write_txids();
    std::expected<void, error::Error> write_txid_list(std::string_view key,
                                                      const std::set<Txid>& txids) const;
    void add_txid_list(std::string_view key, std::set<Txid>& into) const;
    void rebuild_sorted_txids();
    void update_unspent(
        const std::vector<std::pair<Txid, std::optional<std::uint32_t>>>& new_heights,
        const std::vector<Txid>& deleted_txids, const TxIndex& downloaded_txs,
        const std::set<Txid>& new_txids);
    void update_unspent_from_snapshot(
        std::vector<std::pair<OutPoint, bitcoin::Script>> unspent_list,
        const TxIndex& downloaded_txs);

    std::vector<Txid> sorted_txids_;
    struct Staged {
        std::vector<Txid> order;
        TxIndex facts;
        std::optional<error::Error> failure;
    };
    Staged staged_;
    bool deferring_ = false;
    bool txids_deferred_ = false;
    bool cannot_unblind_deferred_ = false;
};

}  // namespace zorv_purse::cache
