/*
 * Writes and reads block headers in two forms, legacy (challenge and solution) and dynafed (two
 * parameter sets and a signing witness), and computes their hash. On the wire one bit of the
 * version tells the forms apart; in memory the extension variant does, and the version is kept
 * without the bit. Writing is split in two so that the hash can leave out the solution or witness.
 * The readers take fields in the order the writers put them, so both must change together.
 */
#include "platform/elements/src/block_header.h"

#include <fmt/format.h>

#include "platform/base/src/assert.h"
#include "platform/base/src/expected.h"
#include "platform/crypto/src/hash.h"

namespace elements {
namespace {

// The first byte of a parameter set, which says its form.
enum ParamsForm : std::uint8_t { kNullForm = 0, kCompactForm = 1, kFullForm = 2 };

Error invalid(std::string text) {
    return Error(Error::Kind::InvalidBlockHeader, std::move(text));
}

// Gives the byte reader's errors the header's own error kind and keeps their text.
Error read_error(const bitcoin::Error& error) {
    return invalid(error.what());
}

// The form byte comes first because the fields alone do not tell the reader which set follows. A
// null set is that one byte.
void write_params(bitcoin::ByteWriter& out, const DynafedParams& params) {
    if (const auto* compact = std::get_if<CompactParams>(&params)) {
        out.u8(kCompactForm);
        out.var_bytes(compact->signblock_script.span());
        out.u32(compact->signblock_witness_limit);
        // The root has a fixed 32 bytes, so no length precedes it.
        out.bytes(compact->elided_root.span());
    } else if (const auto* full = std::get_if<FullParams>(&params)) {
        out.u8(kFullForm);
        out.var_bytes(full->signblock_script.span());
        out.u32(full->signblock_witness_limit);
        out.var_bytes(full->fedpeg_program.span());
        out.var_bytes(full->fedpeg_script.span());
        bitcoin::write_witness(out, full->extension_space);
    } else {
        out.u8(kNullForm);
    }
}

std::expected<DynafedParams, Error> read_params(bitcoin::ByteReader& in) {
    const std::uint8_t form = VM_TRY_MAP(in.u8(), read_error);
    switch (form) {
        case kNullForm:
            return NullParams{};
        case kCompactForm: {
            CompactParams params;
            // Each read moves the reader on, so these statements must stay in the order of
            // write_params.
            params.signblock_script = bitcoin::Script(VM_TRY_MAP(in.var_bytes(), read_error));
            params.signblock_witness_limit = VM_TRY_MAP(in.u32(), read_error);
            params.elided_root = VM_TRY_MAP(in.array<base::ByteArray<32>>(), read_error);
            return params;
        }
        case kFullForm: {
            FullParams params;
            params.signblock_script = bitcoin::Script(VM_TRY_MAP(in.var_bytes(), read_error));
            params.signblock_witness_limit = VM_TRY_MAP(in.u32(), read_error);
            params.fedpeg_program = bitcoin::Script(VM_TRY_MAP(in.var_bytes(), read_error));
            params.fedpeg_script = bitcoin::Script(VM_TRY_MAP(in.var_bytes(), read_error));
            params.extension_space = VM_TRY_MAP(bitcoin::read_witness(in), read_error);
            return params;
        }
        default:
            // An unknown form, 3 for instance, cannot be skipped, since nothing says how long it
            // is.
            return std::unexpected(
                invalid(fmt::format("invalid dynamic federation parameters form {}", form)));
    }
}

// The header up to what signs it, which the block hash covers; the writer adds the rest.
void write_signed_part(bitcoin::ByteWriter& out, const BlockHeader& header) {
    VM_ASSERT((header.version & kDynafedVersionBit) == 0,
              "a header version leaves its top bit to the form");
    // A dynafed header of version 2 goes out as 0x80000002, a legacy one as 2. A stored version
    // that already had the bit would make a legacy header read back as dynafed, hence the
    // assertion.
    out.u32(header.version | (header.is_dynafed() ? kDynafedVersionBit : 0));
    out.bytes(header.prev_block_hash.span());
    out.bytes(header.merkle_root.span());
    out.u32(header.time);
    out.u32(header.height);
    if (const auto* dynafed = std::get_if<DynafedExtension>(&header.extension)) {
        write_params(out, dynafed->current);
        write_params(out, dynafed->proposed);
    } else {
        // The challenge is hashed but the solution is not; write_block_header adds that
        // afterwards.
        out.var_bytes(std::get<LegacyProof>(header.extension).challenge.span());
    }
}

}  // namespace

void write_block_header(bitcoin::ByteWriter& out, const BlockHeader& header) {
    write_signed_part(out, header);
    if (const auto* dynafed = std::get_if<DynafedExtension>(&header.extension)) {
        bitcoin::write_witness(out, dynafed->signblock_witness);
    } else {
        out.var_bytes(std::get<LegacyProof>(header.extension).solution.span());
    }
}

std::expected<BlockHeader, Error> read_block_header(bitcoin::ByteReader& in) {
    BlockHeader header;
    const std::uint32_t version = VM_TRY_MAP(in.u32(), read_error);
    // The stored version loses the bit, so the form is tested below on the raw value.
    header.version = version & ~kDynafedVersionBit;
    header.prev_block_hash = VM_TRY_MAP(in.array<BlockHash>(), read_error);
    header.merkle_root = VM_TRY_MAP(in.array<base::ByteArray<32>>(), read_error);
    header.time = VM_TRY_MAP(in.u32(), read_error);
    header.height = VM_TRY_MAP(in.u32(), read_error);
    if (version & kDynafedVersionBit) {
        DynafedExtension dynafed;
        dynafed.current = VM_TRY(read_params(in));
        dynafed.proposed = VM_TRY(read_params(in));
        dynafed.signblock_witness = VM_TRY_MAP(bitcoin::read_witness(in), read_error);
        header.extension = std::move(dynafed);
    } else {
        LegacyProof proof;
        proof.challenge = bitcoin::Script(VM_TRY_MAP(in.var_bytes(), read_error));
        proof.solution = bitcoin::Script(VM_TRY_MAP(in.var_bytes(), read_error));
        header.extension = std::move(proof);
    }
    return header;
}

// Insists that the bytes end with the header. read_block_header alone leaves the reader just
// behind it, so more data can follow there.
std::expected<BlockHeader, Error> parse_block_header(base::ByteSpan bytes) {
    bitcoin::ByteReader in(bytes);
    auto header = VM_TRY(elements::read_block_header(in));
    if (auto end = in.expect_end(); !end) return std::unexpected(read_error(end.error()));
    return header;
}

base::Bytes serialize(const BlockHeader& header) {
    bitcoin::ByteWriter out;
    write_block_header(out, header);
    return out.take();
}

// Headers that differ only in their solution or signing witness have the same hash, so signing a
// block does not change it.
BlockHash block_hash(const BlockHeader& header) {
    bitcoin::ByteWriter out;
    write_signed_part(out, header);
    return BlockHash(crypto::sha256d(out.data()).bytes);
}

}  // namespace elements
