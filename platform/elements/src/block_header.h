// Liquid block headers in both of their forms: the legacy one, signed by a fixed challenge
// script, and the dynamic-federation one, which carries the federation's current and proposed
// parameters. Their serialisation, and the block hash.
#pragma once

#include <cstdint>
#include <expected>
#include <variant>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/byte_stream.h"
#include "platform/bitcoin/src/script.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/error.h"

namespace elements {

// The serialised version's top bit marks the dynamic-federation form.
inline constexpr std::uint32_t kDynafedVersionBit = 1u << 31;

// One set of federation parameters, in three forms. A block that changes nothing carries the
// null form; the compact form keeps the block-signing rules and stands for the rest by a hash.
struct NullParams {
    friend bool operator==(const NullParams&, const NullParams&) = default;
};
struct CompactParams {
    bitcoin::Script signblock_script;
    std::uint32_t signblock_witness_limit = 0;
    // The root over the peg parameters that this form leaves out.
    base::ByteArray<32> elided_root;
    friend bool operator==(const CompactParams&, const CompactParams&) = default;
};
struct FullParams {
    bitcoin::Script signblock_script;
    std::uint32_t signblock_witness_limit = 0;
    bitcoin::Script fedpeg_program;
    bitcoin::Script fedpeg_script;
    std::vector<base::Bytes> extension_space;
    friend bool operator==(const FullParams&, const FullParams&) = default;
};
using DynafedParams = std::variant<NullParams, CompactParams, FullParams>;

// A dynamic-federation header's extension. The witness signs the block; it is not part of the
// block hash.
struct DynafedExtension {
    DynafedParams current;
    DynafedParams proposed;
    bitcoin::Witness signblock_witness;
    friend bool operator==(const DynafedExtension&, const DynafedExtension&) = default;
};

// A legacy header's proof: the script that the block must satisfy, and the solution that does.
// The solution is not part of the block hash.
struct LegacyProof {
    bitcoin::Script challenge;
    bitcoin::Script solution;
    friend bool operator==(const LegacyProof&, const LegacyProof&) = default;
};

// A default-constructed header is the empty header: every field zero, and a dynamic-federation
// extension with null parameters and no witness. It stands for "no header".
struct BlockHeader {
    std::uint32_t version = 0;  // without kDynafedVersionBit, which the extension's form sets
    BlockHash prev_block_hash;
    base::ByteArray<32> merkle_root;
    std::uint32_t time = 0;  // seconds since 1970
    std::uint32_t height = 0;
    std::variant<DynafedExtension, LegacyProof> extension;

    bool is_dynafed() const { return extension.index() == 0; }
    bool is_empty() const { return *this == BlockHeader{}; }
    friend bool operator==(const BlockHeader&, const BlockHeader&) = default;
};

// Writes `header`: version (with kDynafedVersionBit for the dynamic-federation form), previous
// block hash, merkle root, time, height, then the proof or the parameters and witness. A
// version that has kDynafedVersionBit set itself is a bug and aborts.
void write_block_header(bitcoin::ByteWriter& out, const BlockHeader& header);

// Reads one header from the front of `in`; bytes that are none fail with InvalidBlockHeader.
std::expected<BlockHeader, Error> read_block_header(bitcoin::ByteReader& in);

// The whole of `bytes` as one header; InvalidBlockHeader when bytes follow it.
std::expected<BlockHeader, Error> parse_block_header(base::ByteSpan bytes);

base::Bytes serialize(const BlockHeader& header);

// The double SHA-256 of the header without what signs it: the legacy solution, or the
// dynamic-federation witness.
BlockHash block_hash(const BlockHeader& header);

}  // namespace elements
