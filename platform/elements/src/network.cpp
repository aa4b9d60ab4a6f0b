/*
 * Keeps one constant table of parameters and answers lookups by using the enum's numeric value as
 * the array index. The ids are written in display order and parsed into internal order when the
 * table is first used.
 */
#include "platform/elements/src/network.h"

#include "platform/base/src/assert.h"
#include "platform/bitcoin/src/block_header.h"

namespace elements {
namespace {

template <class T>
T display_id(std::string_view text) {
    auto id = T::parse(text);
    VM_ASSERT(id.has_value(), "a built-in id must parse");
    return *id;
}

struct Table {
    std::array<NetworkParams, 3> params;
};

const Table& table() {
    // The rows must stay in the order of the Network enumerators: LiquidTestnet is 1 and so picks
    // the second row. The static lives until the program ends, so references handed out by
    // network_params stay valid.
    static const Table kTable{{{
        {"Liquid",
         {57, 39, 12, "ex", "lq"},
         display_id<AssetId>("6f0279e9ed041c3d710a9f57d0c02928416460c4b722ae3457a11eec381c526d"),
         display_id<BlockHash>("1466275836220db2944ca059a3a10ef6fd2ea684b0688d2c379296888a206003")},
        {"Liquid testnet",
         {36, 19, 23, "tex", "tlq"},
         display_id<AssetId>("144c654344aa716d6f3abcc1ca90e5641e4e2a7f633bc09fe3baf64585819a49"),
         display_id<BlockHash>("a771da8e52ee6ad581ed1e9a99825e5b3b7992225534eaa2ae23244fe26ab1c1")},
        {"Elements regtest",
         {235, 75, 4, "ert", "el"},
         display_id<AssetId>("5ac9f65c0efcc4775e0baec4ec03abdde22473cd3cf33c0419ca290e0751b225"),
         display_id<BlockHash>("00902a6b70c2ca83b5d9c815d96a0e2f4202179316970d14ea1847dae5b1ca21")},
    }}};
    return kTable;
}

}  // namespace

const NetworkParams& network_params(Network network) {
    return table().params[static_cast<std::size_t>(network)];
}

std::string_view to_string(Network network) {
    return network_params(network).name;
}

BlockHash bitcoin_regtest_genesis_hash() {
    return BlockHash(bitcoin::genesis_block_hash(bitcoin::Network::Regtest).bytes);
}

}  // namespace elements
