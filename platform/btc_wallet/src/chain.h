// The wallet's local view of the best chain: a sparse set of checkpoints (height and block hash)
// from the genesis block up to the tip, and the rule by which a server's view of the chain
// replaces it.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>

#include "platform/bitcoin/src/block_header.h"
#include "platform/btc_wallet/src/error.h"

namespace btc_wallet {

struct BlockId {
    std::uint32_t height = 0;
    bitcoin::BlockHash hash;
    friend auto operator<=>(const BlockId&, const BlockId&) = default;
    friend bool operator==(const BlockId&, const BlockId&) = default;
};

// Where a transaction was confirmed: the block, and the block's time (seconds since 1970). An
// anchor counts only while its block is in the local chain.
struct Anchor {
    BlockId block;
    std::uint64_t confirmation_time = 0;
    friend auto operator<=>(const Anchor&, const Anchor&) = default;
    friend bool operator==(const Anchor&, const Anchor&) = default;
};

// One height's change: the block now there, or none when the block there was dropped. The
// revision orders changes of the same height, so that merging change sets in any order ends
// with the latest one.
struct ChainChange {
    std::uint64_t revision = 0;
    std::optional<bitcoin::BlockHash> hash;
    friend auto operator<=>(const ChainChange&, const ChainChange&) = default;
    friend bool operator==(const ChainChange&, const ChainChange&) = default;
};
using ChainChanges = std::map<std::uint32_t, ChainChange>;

class LocalChain {
public:
    // The chain of the genesis block alone.
    explicit LocalChain(const bitcoin::BlockHash& genesis);

    // The checkpoints by height; height 0 is always there.
    const std::map<std::uint32_t, bitcoin::BlockHash>& blocks() const { return blocks_; }
    BlockId tip() const;
    bool contains(const BlockId& block) const;
    std::uint64_t revision() const { return revision_; }

    // What taking the server's checkpoints `update` (which holds its tip) changes, without
    // changing anything. The update connects where both have the same block at a height, the
    // highest such point of agreement; a different block above it replaces the local chain
    // above it, and the blocks of the update are added there. ChainUpdate when the update agrees
    // with no block of the local chain (another chain's server), or disagrees below its point
    // of agreement.
    std::expected<ChainChanges, Error> changes_for(
        const std::map<std::uint32_t, bitcoin::BlockHash>& update) const;
    // Takes changes that changes_for made, or that a stored change set holds.
    void apply(const ChainChanges& changes);

private:
    std::map<std::uint32_t, bitcoin::BlockHash> blocks_;
    std::uint64_t revision_ = 0;
};

}  // namespace btc_wallet
