/*
 * Runs the taproot code from an internal key and a script tree to an output script and the control
 * blocks of its leaves, comparing the stages with the BIP-341 wallet vectors. Each stage feeds the
 * next: the flattened leaves give the tree, its merkle root tweaks the internal key, and the
 * tweaked key's parity goes into the control blocks. A second test gives build_tap_tree leaf lists
 * that it must refuse, and two that it must accept.
 */
#include "platform/bitcoin/src/taproot.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/address.h"
#include "platform/secp/src/taproot.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using bitcoin::Address;
using bitcoin::Error;
using bitcoin::Network;
using bitcoin::Script;
using vector_loader::hex;
using vector_loader::load;

// BIP-341's script trees: leaf hashes, merkle root, output script, address and the control
// block of each leaf.
TEST(Taproot, Bip341ScriptPubKeyVectors) {
    const auto vectors = load("bips/bip-0341/wallet-test-vectors.json");
    for (const auto& c : vectors["scriptPubKey"]) {
        auto internal = secp::XOnlyPublicKey::parse(hex(c["given"]["internalPubkey"]));
        ASSERT_TRUE(internal);
        // Stays empty for a case without a script tree, so that the output script then commits to
        // the internal key alone.
        std::optional<bitcoin::TapNodeHash> root;
        std::vector<bitcoin::TapTreeLeaf> leaves;
        // The given tree nests pairs; listed depth first, each leaf keeps its depth.
        std::function<void(const nlohmann::json&, std::uint8_t)> flatten =
            [&](const nlohmann::json& node, std::uint8_t depth) {
                if (node.is_array()) {
                    // Each nesting adds one to the depth: a tree [A, [B, C]] entered at depth 0
                    // lists A at 1, then B and C at 2.
                    for (const auto& child : node) flatten(child, depth + 1);
                    return;
                }
                leaves.push_back(
                    {depth, node["leafVersion"].get<std::uint8_t>(), Script(hex(node["script"]))});
            };
        const auto& tree = c["given"]["scriptTree"];
        std::optional<bitcoin::TapTree> built;
        if (!tree.is_null()) {
            flatten(tree, 0);
            auto t = bitcoin::build_tap_tree(leaves);
            ASSERT_TRUE(t) << t.error().what();
            built = *t;
            root = t->merkle_root;
            EXPECT_EQ(base::to_hex(root->span()), c["intermediary"]["merkleRoot"]);
            // The vectors list leaf hashes and control blocks in leaf id order, which is
            // the depth-first order of these trees.
            for (std::size_t i = 0; i < leaves.size(); ++i) {
                EXPECT_EQ(
                    base::to_hex(
                        bitcoin::tap_leaf_hash(leaves[i].script, leaves[i].leaf_version).span()),
                    c["intermediary"]["leafHashes"][i]);
            }
        }
        auto script = bitcoin::taproot_output_script(*internal, root);
        ASSERT_TRUE(script);
        EXPECT_EQ(base::to_hex(script->span()), c["expected"]["scriptPubKey"]);
        EXPECT_EQ(Address::from_script(*script, Network::Bitcoin)->to_string(),
                  c["expected"]["bip350Address"]);
        if (!built) continue;
        // The output script holds only the key's x coordinate, but a control block also needs the
        // parity, so the tweak is done again here to get it. The root is set whenever a tree was
        // built.
        const auto output = secp::taproot_output_key(secp::kBitcoinTapTweakTag, *internal,
                                                     base::ByteArray<32>(root->bytes));
        ASSERT_TRUE(output);
        for (std::size_t i = 0; i < leaves.size(); ++i) {
            const bitcoin::ControlBlock block{leaves[i].leaf_version, output->parity, *internal,
                                              built->branches[i]};
            const auto expected = c["expected"]["scriptPathControlBlocks"][i].get<std::string>();
            EXPECT_EQ(base::to_hex(block.serialize()), expected);
            auto parsed = bitcoin::ControlBlock::parse(block.serialize());
            ASSERT_TRUE(parsed);
            EXPECT_EQ(*parsed, block);
        }
    }
}

TEST(Taproot, RefusesIncompleteTrees) {
    const Script s(base::Bytes{0x51});
    using Leaves = std::vector<bitcoin::TapTreeLeaf>;
    // A leaf at depth d fills 1/2^d of the tree, and the leaves must add up to 1: depths 1 and 2
    // reach only 3/4, while three leaves at depth 1 come to 3/2. An odd leaf version cannot be
    // encoded, because the lowest bit of a control block's first byte holds the output key's
    // parity.
    const Leaves bad[] = {
        {},
        {{1, 0xc0, s}},                              // a lone child
        {{1, 0xc0, s}, {2, 0xc0, s}},                // a branch missing a leaf
        {{0, 0xc0, s}, {1, 0xc0, s}},                // leaves after the root
        {{1, 0xc0, s}, {1, 0xc0, s}, {1, 0xc0, s}},  // three children
        {{0, 0xc1, s}},                              // an odd leaf version
        {{129, 0xc0, s}},                            // too deep
    };
    for (const auto& leaves : bad) {
        auto tree = bitcoin::build_tap_tree(leaves);
        ASSERT_FALSE(tree) << leaves.size();
        EXPECT_EQ(tree.error().kind, Error::Kind::InvalidTaprootTree);
    }
    EXPECT_TRUE(bitcoin::build_tap_tree({{0, 0xc0, s}}));
    // Depths 1, 2 and 2 give 1/2 + 1/4 + 1/4 = 1, a complete tree.
    EXPECT_TRUE(bitcoin::build_tap_tree({{1, 0xc0, s}, {2, 0xc0, s}, {2, 0xc0, s}}));
}

}  // namespace
