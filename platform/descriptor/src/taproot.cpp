/*
 * Turns an internal key and a depth-first list of scripts into the data of a taproot output.
 * build_taproot_spend hashes each script into a leaf, TreeHasher folds the leaves into the merkle
 * root while filling in their branches, and the root tweaks the internal key into the output key.
 * control_block reads those stored branches and the parity, so it needs a finished TaprootSpend.
 */
#include "platform/descriptor/src/taproot.h"

#include <algorithm>

#include "platform/codec/src/compact_size.h"
#include "platform/crypto/src/tagged_hash.h"
#include "platform/descriptor/src/descriptor.h"
#include "platform/secp/src/taproot.h"

namespace descriptor {
namespace {

struct Tags {
    crypto::TaggedHash leaf;
    crypto::TaggedHash branch;
    std::string_view tweak;
};

const Tags& tags(Dialect dialect) {
    // Built on first use and kept for the program's life, so the reference a TreeHasher holds
    // stays valid.
    static const Tags kBitcoin{crypto::TaggedHash("TapLeaf"), crypto::TaggedHash("TapBranch"),
                               secp::kBitcoinTapTweakTag};
    static const Tags kElements{crypto::TaggedHash("TapLeaf/elements"),
                                crypto::TaggedHash("TapBranch/elements"),
                                secp::kElementsTapTweakTag};
    return dialect == Dialect::Elements ? kElements : kBitcoin;
}

class TreeHasher {
public:
    TreeHasher(const Tags& tags, std::vector<TaprootLeaf>& leaves) : tags_(tags), leaves_(leaves) {}

    // The hash of the subtree at `depth` whose first leaf is leaves_[next_]; on the way, each
    // leaf below it learns the sibling hashes of its branch.
    bitcoin::TapNodeHash subtree(std::size_t depth) {
        // The depths must form one complete tree, or next_ runs past the last leaf. Depths 1, 2, 2
        // put the first leaf on the left and a branch of the other two on the right.
        if (leaves_[next_].depth == depth) return bitcoin::TapNodeHash(leaves_[next_++].hash);
        const std::size_t left_first = next_;
        const auto left = subtree(depth + 1);
        const std::size_t right_first = next_;
        const auto right = subtree(depth + 1);
        // The recursion has already added the deeper siblings, so appending keeps leaf-to-root
        // order: with depths 1, 2, 2 the second leaf gets the third's hash, then the first's.
        for (std::size_t i = left_first; i < right_first; ++i) {
            leaves_[i].merkle_branch.push_back(right);
        }
        for (std::size_t i = right_first; i < next_; ++i) leaves_[i].merkle_branch.push_back(left);
        // Sorting makes the hash independent of left and right, so a control block need not record
        // sides. minmax returns references, hence the named locals.
        const auto& [low, high] = std::minmax(left, right);
        return bitcoin::TapNodeHash(tags_.branch.hash({low.span(), high.span()}).bytes);
    }

private:
    const Tags& tags_;
    std::vector<TaprootLeaf>& leaves_;
    std::size_t next_ = 0;
};

}  // namespace

std::uint8_t tapscript_leaf_version(Dialect dialect) {
    return dialect == Dialect::Elements ? 0xc4 : 0xc0;
}

bitcoin::ControlBlock TaprootSpend::control_block(std::size_t i) const {
    const TaprootLeaf& leaf = leaves.at(i);
    return bitcoin::ControlBlock{leaf.leaf_version, output_key_parity, internal_key,
                                 leaf.merkle_branch};
}

std::expected<TaprootSpend, Error> build_taproot_spend(
    Dialect dialect, const secp::XOnlyPublicKey& internal_key,
    const std::vector<TaprootLeafScript>& leaves) {
    const Tags& t = tags(dialect);
    TaprootSpend out{internal_key, std::nullopt, internal_key, secp::Parity::Even, {}};
    for (const auto& leaf : leaves) {
        const std::uint8_t version = tapscript_leaf_version(dialect);
        // The leaf hash covers version, script length and script: a 34-byte Bitcoin script is
        // prefixed with c0 22.
        base::Bytes prefix{version};
        codec::write_compact_size(prefix, leaf.script.size());
        out.leaves.push_back(
            TaprootLeaf{leaf.depth,
                        version,
                        leaf.script,
                        bitcoin::TapLeafHash(t.leaf.hash({prefix, leaf.script.span()}).bytes),
                        {}});
    }
    if (!out.leaves.empty()) out.merkle_root = TreeHasher(t, out.leaves).subtree(0);
    // Without leaves the root stays empty, which keeps a key-only output distinct from one with
    // any 32-byte root.
    std::optional<base::ByteArray<32>> root;
    if (out.merkle_root) root = base::ByteArray<32>(out.merkle_root->bytes);
    auto tweaked = secp::taproot_output_key(t.tweak, internal_key, root);
    if (!tweaked) {
        return std::unexpected(Error(Error::Kind::InvalidKey, "a taproot tweak out of range"));
    }
    out.output_key = tweaked->key;
    out.output_key_parity = tweaked->parity;
    return out;
}

}  // namespace descriptor
