#include "platform/elements/network.h"

#include "platform/base/assert.h"
#include "platform/bitcoin/byte_stream.h"
#include "platform/crypto/hash.h"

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
    // The 80-byte header: version 1, no previous block, the merkle root of the one coinbase,
    // time 1296688602, bits 0x207fffff, nonce 2.
    static const BlockHash kHash = [] {
        bitcoin::ByteWriter header;
        header.u32(1);
        header.bytes(BlockHash().span());
        header.bytes(display_id<BlockHash>(
                         "4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b")
                         .span());
        header.u32(1296688602);
        header.u32(0x207fffff);
        header.u32(2);
        return BlockHash(crypto::sha256d(header.data()).bytes);
    }();
    return kHash;
}

}  // namespace elements
