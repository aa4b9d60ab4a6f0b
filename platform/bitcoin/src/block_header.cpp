/*
 * Converts headers to and from their 80-byte form, hashes that form, and supplies each network's
 * genesis header. Hashing goes through the writer, so the order and width of the fields there
 * decide every block hash, and the parser must read them in the same order.
 */
#include "platform/bitcoin/src/block_header.h"

#include <fmt/format.h>

#include <array>

#include "platform/crypto/src/hash.h"

namespace bitcoin {
namespace {

// The merkle root of the one coinbase that the main network's genesis block (and, copied from
// it, those of testnet, signet and regtest) holds.
constexpr std::string_view kGenesisMerkleRoot =
    "4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b";
// Testnet4 started from a coinbase of its own.
constexpr std::string_view kTestnet4MerkleRoot =
    "7aa0a7ae1e223414cb807e40cd57e667b718e42aaf9306db9102fe28912b7b4e";

BlockHeader genesis(std::string_view merkle_root, std::uint32_t time, std::uint32_t bits,
                    std::uint32_t nonce) {
    BlockHeader header;
    header.version = 1;
    // The constants are in display order, so they are reversed into internal order. The result is
    // used unchecked, so each must be 64 valid hex digits.
    header.merkle_root = *base::from_hex_fixed<base::ByteArray<32>>(merkle_root, true);
    header.time = time;
    header.bits = bits;
    header.nonce = nonce;
    return header;
}

}  // namespace

// The sizes add up to 4 + 32 + 32 + 4 + 4 + 4 = 80 bytes.
void write_block_header(ByteWriter& out, const BlockHeader& header) {
    out.u32(header.version);
    out.bytes(header.prev_block_hash.span());
    out.bytes(header.merkle_root.span());
    out.u32(header.time);
    out.u32(header.bits);
    out.u32(header.nonce);
}

base::Bytes serialize(const BlockHeader& header) {
    ByteWriter out;
    write_block_header(out, header);
    return out.take();
}

std::expected<BlockHeader, Error> parse_block_header(base::ByteSpan bytes) {
    // Longer input is refused too, so 81 bytes fail just as 79 do.
    if (bytes.size() != kBlockHeaderSize) {
        return std::unexpected(
            Error(Error::Kind::InvalidBlockHeader,
                  fmt::format("a block header is 80 bytes, not {}", bytes.size())));
    }
    ByteReader in(bytes);
    BlockHeader header;
    // The length is checked, so no read can fail.
    header.version = *in.u32();
    header.prev_block_hash = *in.array<BlockHash>();
    header.merkle_root = *in.array<base::ByteArray<32>>();
    header.time = *in.u32();
    header.bits = *in.u32();
    header.nonce = *in.u32();
    return header;
}

BlockHash block_hash(const BlockHeader& header) {
    // The digest is kept in the order it was computed; only the display form reverses it.
    return BlockHash(crypto::sha256d(serialize(header)).bytes);
}

const BlockHeader& genesis_block_header(Network network) {
    // Built once, on the first call, and kept until the process exits, so the returned reference
    // stays valid.
    static const std::array<BlockHeader, 5> kHeaders = {
        genesis(kGenesisMerkleRoot, 1231006505, 0x1d00ffff, 2083236893),  // bitcoin
        genesis(kGenesisMerkleRoot, 1296688602, 0x1d00ffff, 414098458),   // testnet
        genesis(kTestnet4MerkleRoot, 1714777860, 0x1d00ffff, 393743547),  // testnet4
        genesis(kGenesisMerkleRoot, 1598918400, 0x1e0377ae, 52613770),    // signet
        genesis(kGenesisMerkleRoot, 1296688602, 0x207fffff, 2),           // regtest
    };
    // The enumerator's value is the index, so the entries above must follow the order of
    // `Network`.
    return kHeaders[static_cast<std::size_t>(network)];
}

BlockHash genesis_block_hash(Network network) {
    return block_hash(genesis_block_header(network));
}

}  // namespace bitcoin
