/*
 * Hashes taproot script trees, reads and writes control blocks, and makes the output script for a
 * key and a tree. build_tap_tree hashes each leaf into a node and joins neighbours of equal depth
 * on a stack, collecting every leaf's sibling hashes on the way. The root it returns can go to
 * taproot_output_script, and a leaf's branch has the order that a control block carries. Leaves
 * and branches are hashed under different tags, so a hash of one kind does not pass for the other.
 */
#include "platform/bitcoin/src/taproot.h"

#include <algorithm>

#include "platform/bitcoin/src/byte_stream.h"
#include "platform/crypto/src/tagged_hash.h"
#include "platform/secp/src/taproot.h"

namespace bitcoin {
namespace {

constexpr std::size_t kMaxDepth = 128;

Error invalid_tree(std::string text) {
    return Error(Error::Kind::InvalidTaprootTree, std::move(text));
}

const crypto::TaggedHash& leaf_tag() {
    static const crypto::TaggedHash tag("TapLeaf");
    return tag;
}

const crypto::TaggedHash& branch_tag() {
    static const crypto::TaggedHash tag("TapBranch");
    return tag;
}

}  // namespace

TapLeafHash tap_leaf_hash(const Script& script, std::uint8_t leaf_version) {
    ByteWriter data;
    data.u8(leaf_version);
    data.var_bytes(script.span());
    return TapLeafHash(leaf_tag().hash(data.data()).bytes);
}

TapNodeHash tap_branch_hash(const TapNodeHash& a, const TapNodeHash& b) {
    // Sorting makes the result the same for either order of the children, so a merkle branch needs
    // no left or right marks.
    const auto& [low, high] = std::minmax(a, b);
    return TapNodeHash(branch_tag().hash({low.span(), high.span()}).bytes);
}

std::expected<ControlBlock, Error> ControlBlock::parse(base::ByteSpan bytes) {
    // The minimum is tested first because the subtractions after it are unsigned and would wrap.
    // 33 bytes mean an empty branch, 65 one hash, and 4129 the full 128.
    if (bytes.size() < 33 || (bytes.size() - 33) % 32 != 0 ||
        (bytes.size() - 33) / 32 > kMaxDepth) {
        return std::unexpected(invalid_tree("a control block has 33 + 32m bytes, m at most 128"));
    }
    auto key = secp::XOnlyPublicKey::parse(bytes.subspan(1, 32));
    if (!key) return std::unexpected(invalid_tree("the control block's internal key is no point"));
    // The first byte holds two values: 0xc1 splits into leaf version 0xc0 and odd parity.
    ControlBlock out{static_cast<std::uint8_t>(bytes[0] & 0xfe),
                     (bytes[0] & 1) ? secp::Parity::Odd : secp::Parity::Even,
                     *key,
                     {}};
    for (std::size_t i = 33; i < bytes.size(); i += 32) {
        // The result is dereferenced unchecked because the length check above leaves exactly 32
        // bytes for each step.
        out.merkle_branch.push_back(*TapNodeHash::from_span<TapNodeHash>(bytes.subspan(i, 32)));
    }
    return out;
}

base::Bytes ControlBlock::serialize() const {
    // Needs an even leaf_version, since the parity takes its low bit; parse clears that bit.
    base::Bytes out{
        static_cast<std::uint8_t>(leaf_version | (output_key_parity == secp::Parity::Odd ? 1 : 0))};
    base::append(out, internal_key.serialize().span());
    for (const auto& node : merkle_branch) base::append(out, node.span());
    return out;
}

std::expected<TapTree, Error> build_tap_tree(const std::vector<TapTreeLeaf>& leaves) {
    if (leaves.empty()) return std::unexpected(invalid_tree("a taproot tree has no leaves"));
    // A finished subtree: its depth, its hash and the indices of the leaves below it, which still
    // need the sibling hashes from further up.
    struct Node {
        std::size_t depth;
        TapNodeHash hash;
        std::vector<std::size_t> leaves;
    };
    TapTree tree;
    tree.branches.resize(leaves.size());
    std::vector<Node> stack;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        const auto& leaf = leaves[i];
        if (leaf.depth > kMaxDepth)
            return std::unexpected(invalid_tree("a leaf is below depth 128"));
        // The low bit is kept for the parity in the control block's first byte.
        if (leaf.leaf_version & 1) return std::unexpected(invalid_tree("a leaf version is odd"));
        // A complete tree takes no further leaves.
        if (!stack.empty() && stack.back().depth == 0) {
            return std::unexpected(invalid_tree("leaves after a complete tree"));
        }
        // Depths 1, 2, 2 leave the stack at 1, then 1 2, then 1 2 2; the last two join to give 1
        // 1, and those join into the root at 0.
        stack.push_back(
            {leaf.depth, TapNodeHash(tap_leaf_hash(leaf.script, leaf.leaf_version)), {i}});
        // Two siblings at the same depth join into their parent, one level up.
        while (stack.size() >= 2 && stack[stack.size() - 2].depth == stack.back().depth) {
            Node right = std::move(stack.back());
            stack.pop_back();
            Node left = std::move(stack.back());
            stack.pop_back();
            // Each side's leaves gain the other side's hash. Joins run from the bottom up, so
            // every branch comes out in order from the leaf's sibling to the root's child.
            for (auto l : left.leaves) tree.branches[l].push_back(right.hash);
            for (auto l : right.leaves) tree.branches[l].push_back(left.hash);
            left.leaves.insert(left.leaves.end(), right.leaves.begin(), right.leaves.end());
            // The depth cannot wrap below 0: no leaf is pushed once the top of the stack is at
            // depth 0, so two nodes of depth 0 never meet.
            stack.push_back(
                {left.depth - 1, tap_branch_hash(left.hash, right.hash), std::move(left.leaves)});
        }
    }
    // Catches lists that stop early: depths 1, 2 leave two nodes that never join, and a single
    // leaf at depth 1 has no sibling.
    if (stack.size() != 1 || stack.back().depth != 0) {
        return std::unexpected(invalid_tree("the leaves do not make a complete tree"));
    }
    tree.merkle_root = stack.back().hash;
    return tree;
}

std::expected<Script, Error> taproot_output_script(const secp::XOnlyPublicKey& internal_key,
                                                   const std::optional<TapNodeHash>& merkle_root) {
    // A missing root stays missing and is not turned into 32 zero bytes, which would stand for a
    // tree.
    std::optional<base::ByteArray<32>> root;
    if (merkle_root) root = base::ByteArray<32>(merkle_root->bytes);
    auto output = secp::taproot_output_key(secp::kBitcoinTapTweakTag, internal_key, root);
    if (!output) return std::unexpected(Error(Error::Kind::InvalidKey, output.error().what()));
    return p2tr_script(output->key);
}

}  // namespace bitcoin
