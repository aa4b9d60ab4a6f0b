/*
 * Reads and writes the standard PSBT fields that need no template: the map counts of version 2 and
 * the taproot tree of an output. Errors go through the PsbtFieldReader, which puts the map's name
 * before them.
 */
#include "platform/bitcoin/src/psbt_standard_fields.h"

namespace bitcoin {

std::expected<std::size_t, Error> read_map_count(const PsbtFieldReader& f, const PsbtPair& pair,
                                                 std::string_view field) {
    VM_TRY_VOID(f.version_is(2, field));
    VM_TRY_VOID(f.no_key(pair, field));
    // `whole` also refuses bytes left over after the number.
    return f.whole<std::size_t>(pair.value, field,
                                [](ByteReader& r) -> std::expected<std::size_t, Error> {
                                    return VM_TRY(r.compact_size());
                                });
}

std::expected<void, Error> check_v2_counts(const PsbtFieldReader& f, const PsbtV2Counts& counts) {
    if (!counts.tx_version) return std::unexpected(f.fail("no transaction version"));
    if (!counts.input_count) return std::unexpected(f.fail("no input count"));
    if (!counts.output_count) return std::unexpected(f.fail("no output count"));
    return {};
}

std::expected<std::vector<TapTreeLeaf>, Error> read_tap_tree(const PsbtFieldReader& f,
                                                             base::ByteSpan value) {
    ByteReader r(value);
    std::vector<TapTreeLeaf> leaves;
    // A leaf is a depth byte, a leaf version byte and a length-prefixed script. The lambda lets
    // any of the three reads fail into the single error below.
    auto leaf = [&]() -> std::expected<TapTreeLeaf, Error> {
        TapTreeLeaf out;
        out.depth = VM_TRY(r.u8());
        out.leaf_version = VM_TRY(r.u8());
        out.script = Script(VM_TRY(r.var_bytes()));
        return out;
    };
    while (!r.empty()) {
        auto next = leaf();
        if (!next) return std::unexpected(f.fail("malformed taproot tree"));
        leaves.push_back(std::move(*next));
    }
    // The tree is built only to check that the depths fit together; the leaves are returned as
    // they were read, so encode_tap_tree can write them again.
    auto tree = build_tap_tree(leaves);
    if (!tree) return std::unexpected(f.fail(tree.error().what()));
    return leaves;
}

base::Bytes encode_tap_tree(const std::vector<TapTreeLeaf>& leaves) {
    ByteWriter o;
    for (const auto& leaf : leaves) {
        o.u8(leaf.depth);
        o.u8(leaf.leaf_version);
        o.var_bytes(leaf.script.span());
    }
    return o.take();
}

}  // namespace bitcoin
