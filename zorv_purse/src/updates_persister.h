// The scan updates a wallet has applied, kept in its updates store so that the next run can
// replay them: numbered from 0, tip-only updates folded together, and the whole sequence merged
// into one when it grows past a threshold. A kill at any moment leaves a store that replays to
// the last stored state or to the one being stored.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "zorv_common/src/store.h"
#include "zorv_purse/src/error.h"
#include "zorv_purse/src/update.h"

namespace zorv_purse::update {

// Update i is stored under i in decimal, zero-padded to 12 digits ("000000000000"); an index of
// more digits is written in full.
std::string update_key(std::size_t index);

// While a merge replaces the numbered updates, the merged one is kept under this key too, so
// that a merge cut short can always be finished.
inline constexpr std::string_view kMergingKey = "merging";

// Appends `later` to `merged`, keeping one time per height: the later one, as replaying both
// lists into the wallet would leave it.
void append_timestamps(std::vector<std::pair<std::uint32_t, std::uint32_t>>& merged,
                       const std::vector<std::pair<std::uint32_t, std::uint32_t>>& later);

class UpdatesPersister {
public:
    // Exclusive access to the index of the next update to be written, which equals the number
    // of stored updates. Held for a whole persist, so that reading the last update, writing,
    // counting and merging are one step for every other caller.
    class NextIndex {
    public:
        std::size_t& operator*() { return *value_; }

    private:
        friend class UpdatesPersister;
        NextIndex(std::mutex& mutex, std::size_t& value) : lock_(mutex), value_(&value) {}
        std::unique_lock<std::mutex> lock_;
        std::size_t* value_;
    };

    // With a threshold t, a stored sequence longer than t updates is merged into one.
    UpdatesPersister(std::optional<std::size_t> merge_threshold,
                     zorv_common::store::SharedStore updates_store)
        : merge_threshold_(merge_threshold), updates_store_(std::move(updates_store)) {}

    // The update stored at `index`, or nothing. Generic ("store error: ...") when the store
    // fails, ElementsEncode when the blob does not read.
    std::expected<std::optional<Update>, error::Error> get_update(std::size_t index,
                                                                  Proofs proofs = Proofs::Keep,
                                                                  bool* dropped = nullptr,
                                                                  const TxSink& sink = {}) const;
    // Writes `update` at `index`, replacing what was there.
    std::expected<void, error::Error> set_update(std::size_t index, const Update& update) const;

    NextIndex next_update_index() { return NextIndex(mutex_, next_index_); }

    // Stores an update that has just been applied. Its transactions are dropped when the
    // wallet's transactions store keeps them. A tip-only update that follows a tip-only one
    // replaces it, carrying the earlier status and both updates' block times. Otherwise it is
    // appended, and the sequence merged once it is longer than the threshold.
    // An update that could not be written is kept and stored with the next one, merged into
    // it: storing the next alone would leave a sequence that no longer replays. After a merge
    // that failed part-way, the merge is finished and the index counted again from the store
    // before anything else is written.
    std::expected<void, error::Error> persist(Update update, bool txs_store_persisted);

    // Folds the `count` stored updates into one at index 0 when `count` exceeds the threshold,
    // and returns the number of updates stored afterwards. Call with next_update_index() held.
    // The merged update is stored under kMergingKey before the numbered ones are replaced, the
    // newest first; a failure part-way leaves a merge that the next persist or build finishes.
    std::expected<std::size_t, error::Error> merge_updates(std::size_t count);

    // What a build does with the store: finishes a merge cut short, hands every update of the
    // run 0, 1, 2, ... to `apply` in order, without its transactions' proofs (an update stored
    // with them is written back without: see drop_proofs), removes stored updates past the first
    // missing index (they no longer follow the run; a warning names how many), merges past the
    // threshold and sets the next index. Returns the number of updates replayed. The first
    // failure, of the store or of `apply`, is returned.
    // With a `sink`, each update's transactions go to it as the blob is read, before the update
    // goes to `apply` without them.
    std::expected<std::size_t, error::Error> replay(
        const std::function<std::expected<void, error::Error>(Update)>& apply,
        const TxSink& sink = {});

    const zorv_common::store::SharedStore& updates_store() const { return updates_store_; }
    std::optional<std::size_t> merge_threshold() const { return merge_threshold_; }

private:
    // Stores `merged` at 0 in place of updates 1 to the end of the run below `count`, then
    // drops the merging copy.
    std::expected<void, error::Error> replace_run(std::size_t count, const Update& merged);
    // Finishes a merge whose merged update is still under kMergingKey; nothing when there is
    // none.
    std::expected<void, error::Error> finish_interrupted_merge();
    // Whether a blob is stored at `index`, read without decoding it.
    std::expected<bool, error::Error> is_stored(std::size_t index) const;
    // Removes blobs stored past `end`, the first missing index, as far past as a merge that
    // failed before this build could have left them. Returns how many.
    std::expected<std::size_t, error::Error> remove_past_run(std::size_t end);

    std::optional<std::size_t> merge_threshold_;
    zorv_common::store::SharedStore updates_store_;
    std::mutex mutex_;
    std::size_t next_index_ = 0;
    // A merge failed after it began to change the store: what is stored is no longer the run
    // that next_index_ counts.
    bool merge_unfinished_ = false;
    // Applied updates whose write failed, merged into one.
    std::optional<Update> unstored_;
};

}  // namespace zorv_purse::update
