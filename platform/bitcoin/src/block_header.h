// Bitcoin block headers: the 80 bytes that each block starts with, their hash, and the genesis
// block of each network, which tells a server of one chain from a server of another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/base/src/bytes.h"
#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/byte_stream.h"
#include "platform/bitcoin/src/error.h"
#include "platform/bitcoin/src/network.h"

namespace bitcoin {

// A block hash in its internal byte order (the double SHA-256 of the header); shown reversed.
struct BlockHash : base::ByteArray<32> {
    using ByteArray::ByteArray;
    // 64 lower-case hex digits in display order.
    std::string to_string() const { return base::to_hex_reversed(span()); }
    // The display form, either case.
    static std::expected<BlockHash, base::HexError> parse(std::string_view text) {
        return base::from_hex_fixed<BlockHash>(text, /*reversed=*/true);
    }
};

inline constexpr std::size_t kBlockHeaderSize = 80;

struct BlockHeader {
    std::uint32_t version = 0;
    BlockHash prev_block_hash;
    base::ByteArray<32> merkle_root;
    std::uint32_t time = 0;  // seconds since 1970
    std::uint32_t bits = 0;  // the compact form of the proof-of-work target
    std::uint32_t nonce = 0;
    friend bool operator==(const BlockHeader&, const BlockHeader&) = default;
};

void write_block_header(ByteWriter& out, const BlockHeader& header);
base::Bytes serialize(const BlockHeader& header);
// Exactly 80 bytes; InvalidBlockHeader, naming the length, for any other.
std::expected<BlockHeader, Error> parse_block_header(base::ByteSpan bytes);

BlockHash block_hash(const BlockHeader& header);

// The first block of `network`'s chain, and its hash.
const BlockHeader& genesis_block_header(Network network);
BlockHash genesis_block_hash(Network network);

}  // namespace bitcoin
