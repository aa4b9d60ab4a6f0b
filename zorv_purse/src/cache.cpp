/*
 * Turns scan results and stored updates into wallet state held in memory, with encoded
 * transactions and two JSON id lists in a key-value store. An update first stores its transactions
 * and keeps just their spent outpoints and output scripts, then changes the heights, and last
 * works out the unspent set, either step by step or from a snapshot. Those steps read `unblinded`
 * and `paths_by_script` without filling them, so both must hold the update's new entries before
 * `update` is called. During a replay, transactions may be staged ahead of their update, and the
 * lists and display order wait for `end_deferred_lists`. The status hash walks the ordered maps in
 * a fixed sequence.
 */
#include "zorv_purse/src/cache.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "platform/base/src/assert.h"
#include "platform/base/src/expected.h"
#include "platform/codec/src/json/codec.h"
#include "zorv_common/src/memory_store.h"

namespace zorv_purse::cache {

namespace {

// Sorts unconfirmed transactions above every confirmed one.
constexpr std::uint32_t kUnconfirmedRank = 0xFFFFFFFF;

std::string tx_key(const Txid& txid) {
    return fmt::format("{}{}", kTxKeyPrefix, txid.to_string());
}

// Just the message text of the store's failure is carried over into the wallet's error type.
error::Error store_failure(const zorv_common::store::StoreError& failure) {
    return error::StoreError{failure.what()};
}

// The length goes in ahead of the bytes, so it is part of the hash even for values of one fixed
// size; leaving it out would change every status.
void hash_bytes32(fx_hash::FxHasher& h, base::ByteSpan value) {
    h.add_word(value.size());
    h.write(value);
}

void hash_script(fx_hash::FxHasher& h, const bitcoin::Script& script) {
    h.add_word(script.size());
    h.write(script.span());
}

// A path feeds three words: the chain's enumerator value, the hardened flag and the index.
// Renumbering `Chain` would therefore change the status of a wallet that has any script.
void hash_path(fx_hash::FxHasher& h, const Path& path) {
    h.add_word(static_cast<std::uint64_t>(path.first));
    h.add_word(path.second.is_hardened() ? 1 : 0);
    h.add_word(path.second.index());
}

}  // namespace

Cache::Cache() : txs_store(std::make_shared<zorv_common::store::MemoryStore>()) {}

std::expected<Cache::Derivation, error::Error> Cache::get_or_derive(
    Chain chain, bitcoin::ChildNumber child, const descriptor::PurseDescriptor& descriptor) const {
    // A hit returns copies and does not consult the descriptor. A miss is derived again on each
    // call until the caller adds the result to `scripts_by_path`.
    if (const auto found = scripts_by_path.find(Path{chain, child});
        found != scripts_by_path.end()) {
        return Derivation{found->second.first, found->second.second, true};
    }
    auto [script, blinding_pubkey] =
        VM_TRY(descriptor.derive_script_and_blinding_key(chain, child));
    return Derivation{std::move(script), std::move(blinding_pubkey), false};
}

std::expected<Cache::Batch, error::Error> Cache::get_script_batch(
    std::uint32_t batch, const descriptor::PurseDescriptor& descriptor, Chain chain) const {
    Batch out;
    // Each call overwrites `out.cached`, so the highest index decides: with 0 to 18 known and 19
    // newly derived, the batch reports false.
    const auto add = [&](Chain at_chain, bitcoin::ChildNumber child, Derivation derived) {
        out.cached = derived.cached;
        out.scripts.push_back({at_chain, child, std::move(derived.script_pubkey),
                               std::move(derived.blinding_pubkey)});
    };
    // Without confidential outputs the descriptor is read as a plain list of scripts, and the
    // `chain` asked for plays no part. Later batches come back empty with `cached` still true.
    if (!descriptor.confidential()) {
        if (batch > 0) return out;
        // The list's length shows as the first index it does not have.
        for (std::uint32_t i = 0;; ++i) {
            const auto child = bitcoin::ChildNumber::from_u32(i);
            auto derived = get_or_derive(Chain::External, child, descriptor);
            if (!derived) {
                // Running off the end of the list is the normal way out: with three scripts,
                // indexes 0 to 2 are added and 3 ends the loop. Other errors fail the whole batch.
                if (std::holds_alternative<error::IndexOutOfRange>(derived.error().kind)) break;
                return std::unexpected(std::move(derived).error());
            }
            add(Chain::External, child, std::move(*derived));
        }
        return out;
    }
    // The bound keeps `(batch + 1) * kBatchSize` from wrapping. The greatest batch let through is
    // 214748363, whose end is 4294967280; the next would end at 4294967300, past 2^32, and the
    // loop would see a small wrapped number.
    VM_ASSERT(batch <= (std::numeric_limits<std::uint32_t>::max() - kBatchSize) / kBatchSize,
              "a batch's indexes must fit in 32 bits");
    for (std::uint32_t i = batch * kBatchSize; i < (batch + 1) * kBatchSize; ++i) {
        const auto child = bitcoin::ChildNumber::normal(i);
        // This is reached well before the 32-bit bound. Batch 107374182 starts at 2147483640, so
        // its ninth index is 2^31 and the call fails, dropping the eight scripts already gathered.
        if (!child) {
            return std::unexpected(error::BitcoinBIP32Error(
                fmt::format("child number {} is invalid (not within [0, 2^31 - 1])", i)));
        }
        add(chain, *child, VM_TRY(get_or_derive(chain, *child, descriptor)));
    }
    return out;
}

// A failed exchange reloads `current`, so the loop compares again with what another thread wrote.
// Raising 5 to 8 while another thread sets 9 ends with 9: the exchange fails, 9 is not below 8,
// and the loop stops.
void Cache::raise_last_unused(Chain chain, std::uint32_t index) {
    auto& counter = chain == Chain::External ? last_unused_external : last_unused_internal;
    std::uint32_t current = counter.load();
    while (current < index && !counter.compare_exchange_weak(current, index)) {
    }
}

// The order comes from the last rebuild but the heights are read now. An id that has since left
// `heights` is skipped, and one added since then does not show until the next rebuild.
std::vector<std::pair<Txid, std::optional<std::uint32_t>>> Cache::sorted_txids() const {
    std::vector<std::pair<Txid, std::optional<std::uint32_t>>> out;
    out.reserve(sorted_txids_.size());
    for (const Txid& txid : sorted_txids_) {
        if (const auto found = heights.find(txid); found != heights.end()) {
            out.emplace_back(txid, found->second);
        }
    }
    return out;
}

std::optional<elements::Transaction> Cache::tx(const Txid& txid) const {
    const auto stored = txs_store->get(tx_key(txid));
    // The first test is a store that failed to read, the second a record that is not there. Both
    // give the caller the same empty answer.
    if (!stored || !*stored) return std::nullopt;
    auto tx = elements::parse_transaction(**stored);
    if (!tx) return std::nullopt;
    return std::move(*tx);
}

// Scripts keep the position of their outputs, so `scripts[vout]` is the script of that output.
// Skipping an output here, even one with an empty script, would shift all lookups after it.
Cache::TxFacts Cache::facts_of(const elements::Transaction& tx) {
    TxFacts facts;
    facts.spends.reserve(tx.inputs.size());
    for (const auto& in : tx.inputs) facts.spends.push_back(in.prevout);
    facts.scripts.reserve(tx.outputs.size());
    for (const auto& out : tx.outputs) facts.scripts.push_back(out.script_pubkey);
    return facts;
}

Cache::TxIndex Cache::index_txs(const std::vector<TxidTx>& txs) {
    TxIndex index;
    for (const auto& [txid, tx] : txs) {
        if (!index.contains(txid)) index.emplace(txid, facts_of(tx));
    }
    return index;
}

// The result points into `txs` or into `held`, so it is good only while both stay unchanged. Pass
// a fresh, empty `held` for each lookup: a value left from an earlier one would be returned as the
// facts of a txid that was not found.
const Cache::TxFacts* Cache::find_tx(const Txid& txid, const TxIndex& txs,
                                     std::optional<TxFacts>& held) const {
    if (const auto found = txs.find(txid); found != txs.end()) return &found->second;
    if (const auto stored = tx(txid)) held = facts_of(*stored);
    return held ? &*held : nullptr;
}

std::optional<bitcoin::Script> Cache::outpoint_script(const OutPoint& outpoint,
                                                      const TxIndex& txs) const {
    std::optional<TxFacts> held;
    const TxFacts* found = find_tx(outpoint.txid, txs, held);
    if (!found || outpoint.vout >= found->scripts.size()) return std::nullopt;
    return found->scripts[outpoint.vout];
}

// The whole list is indexed again on each call. The steps of an update use the overload that takes
// a ready index instead.
std::optional<bitcoin::Script> Cache::outpoint_script(const OutPoint& outpoint,
                                                      const std::vector<TxidTx>& txs) const {
    return outpoint_script(outpoint, index_txs(txs));
}

// The fields are copied by hand because atomics cannot be copied, so a new field must be added
// here too. The store is shared: what the copy writes there stays even if the copy is dropped.
// Staged transactions and the deferral flags are not carried over; the copy starts without them.
std::unique_ptr<Cache> Cache::clone() const {
    auto copy = std::make_unique<Cache>();
    copy->txs_store = txs_store;
    copy->all_txs = all_txs;
    copy->paths_by_script = paths_by_script;
    copy->scripts_by_path = scripts_by_path;
    copy->heights = heights;
    copy->unspent = unspent;
    copy->unblinded = unblinded;
    copy->cannot_unblind = cannot_unblind;
    copy->timestamps = timestamps;
    copy->tip = tip;
    copy->last_unused_external = last_unused_external.load();
    copy->last_unused_internal = last_unused_internal.load();
    copy->sorted_txids_ = sorted_txids_;
    return copy;
}

bool Cache::set_cannot_unblind(const Txid& txid, const elements::Transaction& tx) {
    return mark_cannot_unblind(txid, facts_of(tx));
}

// The answer depends on `unblinded` at the time of the call. A transaction that touches one of
// those outputs is taken out of the set and any other is put in, so a second call can reverse the
// first once more outputs are unblinded. With nothing unblinded yet, the search is skipped and the
// transaction is marked.
bool Cache::mark_cannot_unblind(const Txid& txid, const TxFacts& facts) {
    bool touches_unblinded = false;
    if (!unblinded.empty()) {
        for (std::uint32_t i = 0; i < facts.scripts.size() && !touches_unblinded; ++i) {
            touches_unblinded = unblinded.contains(OutPoint{txid, i});
        }
        for (const auto& spent : facts.spends) {
            if (touches_unblinded) break;
            touches_unblinded = unblinded.contains(spent);
        }
    }
    if (touches_unblinded) return cannot_unblind.erase(txid) > 0;
    return cannot_unblind.insert(txid).second;
}

// The whole list is written anew each time, at a cost that grows with the history. The set is
// ordered, so equal sets give equal text.
std::expected<void, error::Error> Cache::write_txid_list(std::string_view key,
                                                         const std::set<Txid>& txids) const {
    std::vector<std::string> texts;
    texts.reserve(txids.size());
    for (const Txid& txid : txids) texts.push_back(txid.to_string());
    const std::string json = codec::json::write(texts);
    if (auto put = txs_store->put(key, base::to_bytes(json)); !put) {
        return std::unexpected(store_failure(put.error()));
    }
    return {};
}

std::expected<void, error::Error> Cache::persist_cannot_unblind() const {
    return write_txid_list(kCannotUnblindKey, cannot_unblind);
}

// Ids are merged into what `into` already holds. Whether the store has a transaction record for a
// listed id is not checked here; that shows when `tx` is asked for it.
void Cache::add_txid_list(std::string_view key, std::set<Txid>& into) const {
    const auto stored = txs_store->get(key);
    if (!stored || !*stored) return;
    const std::string_view text(reinterpret_cast<const char*>((*stored)->data()),
                                (*stored)->size());
    const auto texts = codec::json::read<std::vector<std::string>>(text);
    if (!texts) return;
    for (const std::string& entry : *texts) {
        if (auto txid = Txid::parse(entry)) into.insert(*txid);
    }
}

void Cache::add_txids_from_txs_store() {
    add_txid_list(kTxidsKey, all_txs);
}

void Cache::add_cannot_unblind_from_store() {
    add_txid_list(kCannotUnblindKey, cannot_unblind);
}

// On failure the ids of the entries already stored still enter `all_txs`: if the third entry
// fails, `note_stored(2)` records the first two. Only the transaction half of each pair is
// emptied, because `update` reads the ids from `txs` afterwards.
std::expected<void, error::Error> Cache::extend_all_txs(std::vector<TxidTx>& txs, TxIndex& index) {
    // The ids enter all_txs after the records are stored, each run of them together: the status
    // walks all_txs once per applied update, and nodes spread among the records would each cost
    // a miss of the processor's cache.
    const auto note_stored = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) all_txs.insert(txs[i].first);
    };
    for (std::size_t i = 0; i < txs.size(); ++i) {
        auto& [txid, tx] = txs[i];
        // The id is computed before the write, so a transaction paired with the wrong id is not
        // stored under that id's key.
        if (elements::txid(tx) != txid) {
            note_stored(i);
            return std::unexpected(error::TxidMismatch{});
        }
        if (auto put = txs_store->put(tx_key(txid), elements::serialize(tx)); !put) {
            note_stored(i);
            return std::unexpected(store_failure(put.error()));
        }
        // The facts must be taken before the next line empties the transaction; later steps of the
        // update read only the index.
        if (!index.contains(txid)) index.emplace(txid, facts_of(tx));
        tx = elements::Transaction();
    }
    note_stored(txs.size());
    return {};
}

// While lists are deferred this succeeds without touching the store, and a write failure comes out
// of `end_deferred_lists` instead.
std::expected<void, error::Error> Cache::write_txids() {
    if (deferring_) {
        txids_deferred_ = true;
        return {};
    }
    return write_txid_list(kTxidsKey, all_txs);
}

// The first failure is kept and later transactions are ignored until `update` collects it. `order`
// keeps repeated ids while `facts` holds one entry for each, so every id in `order` has its facts.
void Cache::stage_tx(const Txid& txid, const elements::Transaction& tx) {
    if (staged_.failure) return;
    if (auto put = txs_store->put(tx_key(txid), elements::serialize(tx)); !put) {
        staged_.failure = store_failure(put.error());
        return;
    }
    staged_.order.push_back(txid);
    if (!staged_.facts.contains(txid)) staged_.facts.emplace(txid, facts_of(tx));
}

// The display order is rebuilt in any case, since updates skipped it while deferring. A txid list
// is written only if some update noted that it was due.
std::expected<void, error::Error> Cache::end_deferred_lists() {
    deferring_ = false;
    rebuild_sorted_txids();
    if (std::exchange(txids_deferred_, false)) VM_TRY_VOID(write_txid_list(kTxidsKey, all_txs));
    if (std::exchange(cannot_unblind_deferred_, false)) VM_TRY_VOID(persist_cannot_unblind());
    return {};
}

// The steps change the fields in place, and an error returns with the earlier ones already
// applied, so a caller who needs all or nothing works on a `clone`. The tip, block times and
// unused-index counters are not touched here.
std::expected<void, error::Error> Cache::update(
    const std::vector<std::pair<Txid, std::optional<std::uint32_t>>>& new_heights,
    const std::vector<Txid>& deleted_txids, std::vector<TxidTx> downloaded_txs, bool utxo_only,
    std::vector<std::pair<OutPoint, bitcoin::Script>> unspent_list, bool snapshot_version) {
    TxIndex downloaded;
    // The ids of the update's transactions in its order, repeats included.
    std::vector<Txid> brought;
    // The exchange empties `staged_` before anything can fail, so a failed update leaves no staged
    // transactions or old failure for the next one. Staged ids enter `all_txs` only here, though
    // their records are already stored.
    if (Staged staged = std::exchange(staged_, Staged()); !staged.order.empty() || staged.failure) {
        if (staged.failure) return std::unexpected(std::move(*staged.failure));
        all_txs.insert(staged.order.begin(), staged.order.end());
        downloaded = std::move(staged.facts);
        brought = std::move(staged.order);
        VM_TRY_VOID(write_txids());
    }
    if (!downloaded_txs.empty()) {
        // The index may already hold the facts of staged transactions. Downloaded ones join them,
        // and for a repeated id the first facts stay.
        VM_TRY_VOID(extend_all_txs(downloaded_txs, downloaded));
        for (const auto& entry : downloaded_txs) brought.push_back(entry.first);
        VM_TRY_VOID(write_txids());
    }

    // Listed transactions the wallet did not have before: their outputs become unspent.
    std::set<Txid> new_txids;
    // This has to run before `heights` changes below, as afterwards each listed txid would look
    // known. A transaction that merely gets confirmed is already in `heights` and does not count
    // as new.
    for (const auto& entry : new_heights) {
        if (!heights.contains(entry.first)) new_txids.insert(entry.first);
    }

    // Removal first, so that a txid both deleted and listed ends with its new height.
    for (const Txid& txid : deleted_txids) heights.erase(txid);
    for (const auto& [txid, height] : new_heights) heights.insert_or_assign(txid, height);

    if (snapshot_version) {
        // Such an update carries no transactions when they are kept on disk, so its txids are
        // recorded here.
        for (const Txid& txid : deleted_txids) all_txs.insert(txid);
        for (const auto& entry : new_heights) all_txs.insert(entry.first);
    }

    bool cannot_unblind_changed = false;
    for (const Txid& txid : brought) {
        // The call stands on the left of `||` so that it runs for each transaction. The other way
        // round, the first change would short-circuit the rest and leave them unmarked. `at` finds
        // an entry each time because staging and storing both note facts for the ids they pass on.
        cannot_unblind_changed =
            mark_cannot_unblind(txid, downloaded.at(txid)) || cannot_unblind_changed;
    }
    if (cannot_unblind_changed) {
        if (deferring_) {
            cannot_unblind_deferred_ = true;
        } else {
            VM_TRY_VOID(persist_cannot_unblind());
        }
    }

    if (!deferring_) rebuild_sorted_txids();

    // A snapshot replaces the unspent set whole, and a wallet without history takes this path
    // whatever the update's version. Otherwise the set is worked out from what the transactions
    // create and spend.
    if (utxo_only || snapshot_version) {
        update_unspent_from_snapshot(std::move(unspent_list), downloaded);
    } else {
        update_unspent(new_heights, deleted_txids, downloaded, new_txids);
    }
    return {};
}

// Ranks and txids are compared as pairs in descending order. Heights 100, none and 101 come out as
// none, 101, 100, because a missing height takes the greatest 32-bit value.
void Cache::rebuild_sorted_txids() {
    std::vector<std::pair<std::uint32_t, Txid>> ranked;
    ranked.reserve(heights.size());
    for (const auto& [txid, height] : heights) {
        ranked.emplace_back(height.value_or(kUnconfirmedRank), txid);
    }
    // The greater height first, then the greater txid.
    std::sort(ranked.begin(), ranked.end(), std::greater<>());
    sorted_txids_.clear();
    sorted_txids_.reserve(ranked.size());
    for (const auto& entry : ranked) sorted_txids_.push_back(entry.second);
}

// All changes are gathered before `unspent` is touched, and then applied in an order that matters.
// Say T1 spent the wallet's output A and is replaced by T2, which spends A too. T1 is deleted, so
// A is released and inserted; T2 is listed, so A is then erased and ends up spent.
void Cache::update_unspent(
    const std::vector<std::pair<Txid, std::optional<std::uint32_t>>>& new_heights,
    const std::vector<Txid>& deleted_txids, const TxIndex& downloaded_txs,
    const std::set<Txid>& new_txids) {
    std::set<Txid> listed;
    for (const auto& entry : new_heights) listed.insert(entry.first);
    const std::set<Txid> deleted(deleted_txids.begin(), deleted_txids.end());

    // A wallet output that an owned script receives, in the script the wallet knows.
    const auto owned_script = [&](const OutPoint& outpoint) -> std::optional<bitcoin::Script> {
        // An output counts as the wallet's only if its script can be found and is in
        // `paths_by_script`. Having been unblinded is not enough.
        auto script = outpoint_script(outpoint, downloaded_txs);
        if (!script || !paths_by_script.contains(*script)) return std::nullopt;
        return script;
    };
    // The unblinded outputs of `txid`, which sort together.
    const auto outputs_of = [&](const Txid& txid) {
        std::vector<OutPoint> out;
        // Index 0 gives the lowest key a txid can have, so the walk starts at its first unblinded
        // output and stops at the next txid.
        for (auto it = unblinded.lower_bound(OutPoint{txid, 0});
             it != unblinded.end() && it->first.txid == txid; ++it) {
            out.push_back(it->first);
        }
        return out;
    };

    std::vector<std::pair<OutPoint, bitcoin::Script>> added;
    // Only newly known transactions add outputs. Adding those of all listed ones would bring back,
    // on a mere change of height, outputs that an earlier update had removed as spent.
    for (const Txid& txid : new_txids) {
        for (const OutPoint& outpoint : outputs_of(txid)) {
            if (auto script = owned_script(outpoint))
                added.emplace_back(outpoint, std::move(*script));
        }
    }

    std::set<OutPoint> spent;
    // Spends are taken from every listed transaction, known ones included. One found neither in
    // the update nor in the store contributes nothing.
    for (const Txid& txid : listed) {
        std::optional<TxFacts> held;
        if (const auto* tx = find_tx(txid, downloaded_txs, held)) {
            spent.insert(tx->spends.begin(), tx->spends.end());
        }
    }

    // The outputs that a transaction now gone had spent are the wallet's again.
    std::vector<std::pair<OutPoint, bitcoin::Script>> released;
    for (const Txid& txid : deleted_txids) {
        std::optional<TxFacts> held;
        // A deleted transaction leaves `heights` but its record stays in the store, which is how
        // its inputs can still be read here.
        const auto* tx = find_tx(txid, downloaded_txs, held);
        if (!tx) continue;
        for (const OutPoint& prevout : tx->spends) {
            if (!unblinded.contains(prevout)) continue;
            if (auto script = owned_script(prevout)) released.emplace_back(prevout, *script);
        }
    }

    for (auto& [outpoint, script] : added) unspent.insert_or_assign(outpoint, std::move(script));
    for (auto& [outpoint, script] : released) unspent.insert_or_assign(outpoint, std::move(script));
    // Removals after insertions: an output spent again by a replacement ends up spent.
    for (const OutPoint& outpoint : spent) unspent.erase(outpoint);
    // Outputs of deleted transactions go last, so one released or added above does not survive
    // when the transaction that created it is gone as well.
    for (const Txid& txid : deleted) {
        auto it = unspent.lower_bound(OutPoint{txid, 0});
        while (it != unspent.end() && it->first.txid == txid) it = unspent.erase(it);
    }
}

// An output missing from the list is dropped. The script comes from the current set if the output
// is known there, else from the list, else from the transaction; with none of these the output is
// left out. The new map is built apart because the old one is still being read.
void Cache::update_unspent_from_snapshot(
    std::vector<std::pair<OutPoint, bitcoin::Script>> unspent_list, const TxIndex& downloaded_txs) {
    std::map<OutPoint, bitcoin::Script> snapshot;
    for (auto& [outpoint, listed_script] : unspent_list) {
        if (const auto known = unspent.find(outpoint); known != unspent.end()) {
            snapshot.insert_or_assign(outpoint, known->second);
        } else if (!listed_script.empty()) {
            snapshot.insert_or_assign(outpoint, std::move(listed_script));
        } else if (auto script = outpoint_script(outpoint, downloaded_txs)) {
            snapshot.insert_or_assign(outpoint, std::move(*script));
        }
    }
    unspent = std::move(snapshot);
}

// Each collection is preceded by its size, which marks where it ends. The order, the word count
// and the choice of fields together define the status: changing any of them gives the same wallet
// another hash, and updates tied to the old one no longer match.
void Cache::hash(fx_hash::FxHasher& h) const {
    h.add_word(all_txs.size());
    for (const Txid& txid : all_txs) hash_bytes32(h, txid.span());

    h.add_word(paths_by_script.size());
    for (const auto& [script, path] : paths_by_script) {
        hash_script(h, script);
        hash_path(h, path);
    }

    h.add_word(scripts_by_path.size());
    for (const auto& [path, derived] : scripts_by_path) {
        hash_path(h, path);
        hash_script(h, derived.first);  // the blinding key is not part of the status
    }

    h.add_word(heights.size());
    for (const auto& [txid, height] : heights) {
        hash_bytes32(h, txid.span());
        // The flag keeps a missing height apart from height 0: the first feeds the single word 0,
        // the second feeds 1 and then 0.
        h.add_word(height ? 1 : 0);
        if (height) h.add_word(*height);
    }

    h.add_word(unblinded.size());
    for (const auto& [outpoint, secrets] : unblinded) {
        hash_bytes32(h, outpoint.txid.span());
        h.add_word(outpoint.vout);
        hash_bytes32(h, secrets.asset.span());
        hash_bytes32(h, secrets.asset_blinder.span());
        h.add_word(secrets.value);
        hash_bytes32(h, secrets.value_blinder.span());
    }

    h.add_word(tip.first);
    hash_bytes32(h, tip.second.span());

    h.add_word(timestamps.size());
    for (const auto& [height, time] : timestamps) {
        h.add_word(height);
        h.add_word(time);
    }

    h.add_word(last_unused_external.load());
    h.add_word(last_unused_internal.load());
}

}  // namespace zorv_purse::cache
