/*
 * Keeps the sparse checkpoints and works out how a server's view would change them. changes_for
 * only returns the changes; they take effect when apply is called, which also raises the revision
 * that the next changes_for counts from. Two calls without an apply in between therefore stamp the
 * same revision.
 */
#include "platform/btc_wallet/src/chain.h"

#include <fmt/format.h>

namespace btc_wallet {

LocalChain::LocalChain(const bitcoin::BlockHash& genesis) {
    blocks_.emplace(0, genesis);
}

BlockId LocalChain::tip() const {
    // The map is never empty, since the constructor puts in height 0 and apply never removes it,
    // so the last entry exists and is the highest.
    const auto& [height, hash] = *blocks_.rbegin();
    return {height, hash};
}

bool LocalChain::contains(const BlockId& block) const {
    auto found = blocks_.find(block.height);
    return found != blocks_.end() && found->second == block.hash;
}

std::expected<ChainChanges, Error> LocalChain::changes_for(
    const std::map<std::uint32_t, bitcoin::BlockHash>& update) const {
    std::optional<std::uint32_t> agreement;
    std::optional<std::uint32_t> lowest_disagreement;
    for (const auto& [height, hash] : update) {
        auto local = blocks_.find(height);
        if (local == blocks_.end()) continue;
        if (local->second == hash) {
            // Heights rise through the loop, so the last match stays as the highest agreement,
            // while only the first mismatch is kept.
            agreement = height;
        } else if (!lowest_disagreement) {
            lowest_disagreement = height;
        }
    }
    if (!agreement) {
        return std::unexpected(Error(Error::Kind::ChainUpdate,
                                     "the update does not connect: it agrees with no block of the "
                                     "local chain"));
    }
    if (lowest_disagreement && *lowest_disagreement < *agreement) {
        return std::unexpected(Error(
            Error::Kind::ChainUpdate,
            fmt::format("the update does not connect: it has another block at height {}, below "
                        "the block at height {} on which it agrees",
                        *lowest_disagreement, *agreement)));
    }
    const std::uint64_t revision = revision_ + 1;
    ChainChanges changes;
    if (lowest_disagreement) {
        // Another chain above the point of agreement: the local blocks there all go.
        for (auto it = blocks_.upper_bound(*agreement); it != blocks_.end(); ++it) {
            auto replacement = update.find(it->first);
            if (replacement == update.end() || replacement->second != it->second) {
                changes[it->first] = {revision, std::nullopt};
            }
        }
    }
    // With local blocks at 0, 5, 8 and 9 and an update that matches at 5, adds 7 and differs at 8,
    // the loop above marks 8 and 9 as dropped; this one then sets 7 and overwrites the entry for
    // 8.
    for (const auto& [height, hash] : update) {
        auto local = blocks_.find(height);
        if (local != blocks_.end() && local->second == hash) continue;
        if (local != blocks_.end() && height <= *agreement) continue;
        changes[height] = {revision, hash};
    }
    return changes;
}

void LocalChain::apply(const ChainChanges& changes) {
    for (const auto& [height, change] : changes) {
        if (change.revision > revision_) revision_ = change.revision;
        // The genesis block stays whatever a change says: a wallet is tied to one chain.
        if (height == 0) continue;
        if (change.hash) {
            blocks_[height] = *change.hash;
        } else {
            blocks_.erase(height);
        }
    }
}

}  // namespace btc_wallet
