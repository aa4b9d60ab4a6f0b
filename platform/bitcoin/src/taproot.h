// Taproot script trees: leaf and branch hashes, the control block of a script-path spend, and
// trees given as their leaves in depth-first order (as PSBT outputs carry them).
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/error.h"
#include "platform/bitcoin/src/script.h"
#include "platform/secp/src/keys.h"

namespace bitcoin {

// The leaf version of tapscript.
inline constexpr std::uint8_t kTapscriptLeafVersion = 0xc0;

struct TapLeafHash : base::ByteArray<32> {
    using ByteArray::ByteArray;
};
// The hash of a leaf or branch, and a tree's merkle root.
struct TapNodeHash : base::ByteArray<32> {
    using ByteArray::ByteArray;
    TapNodeHash() = default;
    explicit TapNodeHash(const TapLeafHash& leaf) : ByteArray(leaf.bytes) {}
};

// The "TapLeaf" tagged hash of the leaf version, the script's CompactSize length and the script.
TapLeafHash tap_leaf_hash(const Script& script, std::uint8_t leaf_version = kTapscriptLeafVersion);
// The "TapBranch" tagged hash of the two children, the smaller first.
TapNodeHash tap_branch_hash(const TapNodeHash& a, const TapNodeHash& b);

// What a script-path spend reveals: the leaf version with the output key's parity in its low
// bit, the internal key and the hashes from the leaf's sibling up to the root's child.
struct ControlBlock {
    std::uint8_t leaf_version;
    secp::Parity output_key_parity;
    secp::XOnlyPublicKey internal_key;
    std::vector<TapNodeHash> merkle_branch;

    // 33 + 32·m bytes with m at most 128 and a valid internal key, else InvalidTaprootTree.
    static std::expected<ControlBlock, Error> parse(base::ByteSpan bytes);
    base::Bytes serialize() const;

    friend std::strong_ordering operator<=>(const ControlBlock& a, const ControlBlock& b) {
        return a.serialize() <=> b.serialize();
    }
    friend bool operator==(const ControlBlock&, const ControlBlock&) = default;
};

// One leaf of a tree listed depth first: its depth (the root's children are at depth 1; a
// single leaf is the root at depth 0), leaf version and script.
struct TapTreeLeaf {
    std::uint8_t depth = 0;
    std::uint8_t leaf_version = kTapscriptLeafVersion;
    Script script;
    friend bool operator==(const TapTreeLeaf&, const TapTreeLeaf&) = default;
};

// A tree built from its leaves: the merkle root and, for each leaf in order, its merkle branch
// (the sibling hashes from the leaf upwards).
struct TapTree {
    TapNodeHash merkle_root;
    std::vector<std::vector<TapNodeHash>> branches;
};

// InvalidTaprootTree when the leaves are empty, a depth exceeds 128, a leaf version is odd, or
// the leaves do not close into exactly one tree.
std::expected<TapTree, Error> build_tap_tree(const std::vector<TapTreeLeaf>& leaves);

// The P2TR output script of `internal_key` with the tree of `merkle_root` (none for a key-path
// only output), tweaked as BIP-341 says; InvalidKey in the negligible case that the tweak is out
// of range.
std::expected<Script, Error> taproot_output_script(const secp::XOnlyPublicKey& internal_key,
                                                   const std::optional<TapNodeHash>& merkle_root);

}  // namespace bitcoin
