#include "zorv_purse/src/updates_persister.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "platform/base/src/expected.h"
#include "platform/base/src/log.h"

namespace zorv_purse::update {

namespace {

constexpr std::string_view kLogTarget = "zorv_purse::updates_persister";

// A merge that failed before this change could leave its last blobs a threshold past a gap;
// blobs are looked for this much further past the last one found.
constexpr std::size_t kStaleReach = 64;

error::Error store_failure(const zorv_common::store::StoreError& failure) {
    return error::Generic{fmt::format("store error: {}", failure.what())};
}

error::Error encode_failure(const EncodeError& failure) {
    return error::ElementsEncode(failure.what());
}

error::Error missing_update(std::size_t index) {
    if (index == 0) return error::Generic{"expected update 0 to exist"};
    return error::Generic{fmt::format("expected update {} to exist", index)};
}

template <class T, class Pred>
void erase_where(std::vector<T>& list, Pred pred) {
    list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

// Folds `later` into `merged` so that applying `merged` leaves the wallet as applying both in
// turn would: lists appended, heights of deleted or re-listed transactions replaced, the
// newest tip, unspent list and version, and the larger counters.
void merge_into(Update& merged, Update later) {
    auto& downloaded = merged.downloaded;
    std::move(later.downloaded.txs.begin(), later.downloaded.txs.end(),
              std::back_inserter(downloaded.txs));
    std::move(later.downloaded.unblinded.begin(), later.downloaded.unblinded.end(),
              std::back_inserter(downloaded.unblinded));

    const std::set<Txid> deleted(later.deleted_txids.begin(), later.deleted_txids.end());
    erase_where(merged.new_heights,
                [&](const auto& entry) { return deleted.contains(entry.first); });
    for (const auto& entry : later.new_heights) {
        erase_where(merged.new_heights,
                    [&](const auto& earlier) { return earlier.first == entry.first; });
        merged.new_heights.push_back(entry);
    }
    merged.deleted_txids.insert(merged.deleted_txids.end(), later.deleted_txids.begin(),
                                later.deleted_txids.end());
    append_timestamps(merged.timestamps, later.timestamps);
    std::move(later.derived_scripts.begin(), later.derived_scripts.end(),
              std::back_inserter(merged.derived_scripts));
    if (!later.tip.is_empty()) merged.tip = std::move(later.tip);
    merged.unspent = std::move(later.unspent);
    merged.version = later.version;
    merged.last_unused_external = std::max(merged.last_unused_external, later.last_unused_external);
    merged.last_unused_internal = std::max(merged.last_unused_internal, later.last_unused_internal);
}

}  // namespace

std::string update_key(std::size_t index) {
    return fmt::format("{:012}", index);
}

void append_timestamps(std::vector<std::pair<std::uint32_t, std::uint32_t>>& merged,
                       const std::vector<std::pair<std::uint32_t, std::uint32_t>>& later) {
    // Repeated scans without a new block report the tip's time again and again; only the last
    // time of each height has any effect on the wallet, so only that one is kept.
    merged.insert(merged.end(), later.begin(), later.end());
    std::set<std::uint32_t> seen;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> kept;
    for (auto entry = merged.rbegin(); entry != merged.rend(); ++entry) {
        if (seen.insert(entry->first).second) kept.push_back(*entry);
    }
    merged.assign(kept.rbegin(), kept.rend());
}

std::expected<std::optional<Update>, error::Error> UpdatesPersister::get_update(
    std::size_t index, Proofs proofs, bool* dropped, const TxSink& sink) const {
    auto blob = VM_TRY_MAP(updates_store_->get(update_key(index)), store_failure);
    if (!blob) return std::optional<Update>();
    auto update = VM_TRY_MAP(Update::deserialize(*blob, proofs, dropped, sink), encode_failure);
    // A merged history's blob is as large as the wallet; it goes before the update is used.
    blob.reset();
    return std::optional<Update>(std::move(update));
}

std::expected<void, error::Error> UpdatesPersister::set_update(std::size_t index,
                                                               const Update& update) const {
    const base::Bytes blob = VM_TRY_MAP(update.serialize(), encode_failure);
    if (auto put = updates_store_->put(update_key(index), blob); !put) {
        return std::unexpected(store_failure(put.error()));
    }
    return {};
}

std::expected<void, error::Error> UpdatesPersister::persist(Update update,
                                                            bool txs_store_persisted) {
    NextIndex guard = next_update_index();
    std::size_t& next = *guard;

    if (unstored_) {
        merge_into(*unstored_, std::move(update));
        update = std::move(*unstored_);
        unstored_.reset();
    }
    // Whatever fails from here on, the update stays to be stored with the next one.
    auto keep = [&](error::Error failure) {
        unstored_ = std::move(update);
        return std::unexpected(std::move(failure));
    };

    if (merge_unfinished_) {
        if (auto finished = finish_interrupted_merge(); !finished) return keep(finished.error());
        std::size_t count = 0;
        for (;; ++count) {
            auto stored = is_stored(count);
            if (!stored) return keep(stored.error());
            if (!*stored) break;
        }
        next = count;
        merge_unfinished_ = false;
    }

    if (!update.downloaded.txs.empty()) {
        // The transactions store keeps them already; the blob need not repeat them.
        if (txs_store_persisted) update.downloaded.txs.clear();
    } else if (update.is_tip_only() && next > 0) {
        // A failed read only costs the fold: the update is then appended.
        auto previous = get_update(next - 1);
        if (previous && *previous && (*previous)->is_tip_only()) {
            Update& last = **previous;
            Update folded = update;
            folded.purse_status = last.purse_status;
            append_timestamps(last.timestamps, folded.timestamps);
            folded.timestamps = std::move(last.timestamps);
            if (auto written = set_update(next - 1, folded); !written) {
                return keep(written.error());
            }
            return {};
        }
    }

    if (auto written = set_update(next, update); !written) return keep(written.error());
    ++next;
    next = VM_TRY(merge_updates(next));
    return {};
}

std::expected<std::size_t, error::Error> UpdatesPersister::merge_updates(std::size_t count) {
    if (!merge_threshold_ || *merge_threshold_ >= count) return count;

    std::optional<Update> merged = VM_TRY(get_update(0));
    if (!merged) return std::unexpected(missing_update(0));
    for (std::size_t i = 1; i < count; ++i) {
        std::optional<Update> later = VM_TRY(get_update(i));
        if (!later) return std::unexpected(missing_update(i));
        merge_into(*merged, std::move(*later));
    }

    // Once the merged update is stored apart, the merge can always be finished: until then
    // the numbered run is untouched, and afterwards the merged copy holds all of it.
    const base::Bytes blob = VM_TRY_MAP(merged->serialize(), encode_failure);
    merge_unfinished_ = true;
    if (auto put = updates_store_->put(kMergingKey, blob); !put) {
        return std::unexpected(store_failure(put.error()));
    }
    VM_TRY_VOID(replace_run(count, *merged));
    merge_unfinished_ = false;
    return std::size_t{1};
}

std::expected<void, error::Error> UpdatesPersister::replace_run(std::size_t count,
                                                                const Update& merged) {
    // The newest blobs go first, so that a kill part-way leaves a run 0..k that still replays
    // as before, for a reader that does not know the merging copy.
    for (std::size_t i = count - 1; i >= 1; --i) {
        if (auto removed = updates_store_->remove(update_key(i)); !removed) {
            return std::unexpected(store_failure(removed.error()));
        }
    }
    VM_TRY_VOID(set_update(0, merged));
    if (auto removed = updates_store_->remove(kMergingKey); !removed) {
        return std::unexpected(store_failure(removed.error()));
    }
    return {};
}

std::expected<void, error::Error> UpdatesPersister::finish_interrupted_merge() {
    const auto blob = VM_TRY_MAP(updates_store_->get(kMergingKey), store_failure);
    if (!blob) return {};
    const Update merged = VM_TRY_MAP(Update::deserialize(*blob), encode_failure);
    // Nothing is appended while a merge is unfinished, and its blobs go newest first: what is
    // left of the numbered run is 0..k, all of it inside the merged update.
    std::size_t count = 1;
    while (VM_TRY(is_stored(count))) ++count;
    VM_WARN("finishing a merge of stored updates that was cut short");
    return replace_run(count, merged);
}

std::expected<bool, error::Error> UpdatesPersister::is_stored(std::size_t index) const {
    const auto blob = VM_TRY_MAP(updates_store_->get(update_key(index)), store_failure);
    return blob.has_value();
}

std::expected<std::size_t, error::Error> UpdatesPersister::remove_past_run(std::size_t end) {
    const std::size_t reach = merge_threshold_.value_or(0) + kStaleReach;
    std::vector<std::size_t> stale;
    for (std::size_t i = end + 1, last = end; i <= last + reach; ++i) {
        if (VM_TRY(is_stored(i))) {
            stale.push_back(i);
            last = i;
        }
    }
    // The farthest go first, so that a kill part-way leaves the rest within reach.
    for (auto i = stale.rbegin(); i != stale.rend(); ++i) {
        if (auto removed = updates_store_->remove(update_key(*i)); !removed) {
            return std::unexpected(store_failure(removed.error()));
        }
    }
    return stale.size();
}

std::expected<std::size_t, error::Error> UpdatesPersister::replay(
    const std::function<std::expected<void, error::Error>(Update)>& apply, const TxSink& sink) {
    NextIndex guard = next_update_index();
    VM_TRY_VOID(finish_interrupted_merge());
    std::size_t replayed = 0;
    for (;; ++replayed) {
        bool dropped = false;
        std::optional<Update> stored = VM_TRY(get_update(replayed, Proofs::Drop, &dropped, sink));
        if (!stored) break;
        // Stored before the wallet left proofs out: written back without them, so that the next
        // build and every merge read a tenth of the bytes. The update replays the same either
        // way, so a failed write costs only that.
        if (dropped) {
            // The sink took the transactions; the blob is read again for them.
            std::optional<Update> whole;
            if (sink) whole = VM_TRY(get_update(replayed, Proofs::Drop));
            const Update& slim = whole ? *whole : *stored;
            if (auto written = set_update(replayed, slim); !written) {
                VM_WARN("can't store update {} without its proofs: {}", replayed,
                        written.error().what());
            }
        }
        VM_TRY_VOID(apply(std::move(*stored)));
    }
    // Replaying them after the gap would apply older updates over newer ones; appending
    // would fill the gap and join them to the run.
    if (const std::size_t removed = VM_TRY(remove_past_run(replayed)); removed > 0) {
        VM_WARN("removed {} stored updates found past the first missing one, {}", removed,
                replayed);
    }
    *guard = VM_TRY(merge_updates(replayed));
    return replayed;
}

}  // namespace zorv_purse::update
