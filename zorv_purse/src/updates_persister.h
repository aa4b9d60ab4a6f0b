// The scan updates a wallet has applied, kept in its updates store so that the next run can
// replay them: numbered from 0, tip-only updates folded together, and the whole sequence merged
// into one when it grows past a threshold.
#pragma once

#include <cstddef>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "zorv_common/store.h"
#include "zorv_purse/error.h"
#include "zorv_purse/update.h"

namespace zorv_purse::update {

// Update i is stored under i in decimal, zero-padded to 12 digits ("000000000000"); an index of
// more digits is written in full.
std::string update_key(std::size_t index);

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
    std::expected<std::optional<Update>, error::Error> get_update(std::size_t index) const;
    // Writes `update` at `index`, replacing what was there.
    std::expected<void, error::Error> set_update(std::size_t index, const Update& update) const;

    NextIndex next_update_index() { return NextIndex(mutex_, next_index_); }

    // Stores an update that has just been applied. Its transactions are dropped when the
    // wallet's transactions store keeps them. A tip-only update that follows a tip-only one
    // replaces it, carrying the earlier status and both updates' block times. Otherwise it is
    // appended, and the sequence merged once it is longer than the threshold.
    std::expected<void, error::Error> persist(Update update, bool txs_store_persisted);

    // Folds the `count` stored updates into one at index 0 when `count` exceeds the threshold,
    // and returns the number of updates stored afterwards. Call with next_update_index() held.
    std::expected<std::size_t, error::Error> merge_updates(std::size_t count) const;

    const zorv_common::store::SharedStore& updates_store() const { return updates_store_; }
    std::optional<std::size_t> merge_threshold() const { return merge_threshold_; }

private:
    std::optional<std::size_t> merge_threshold_;
    zorv_common::store::SharedStore updates_store_;
    std::mutex mutex_;
    std::size_t next_index_ = 0;
};

}  // namespace zorv_purse::update
