/*
 * Computes the legacy, segwit version 0 and taproot digests that signatures over an Elements
 * transaction commit to. Each method checks its request, writes the chosen fields in a fixed order
 * and hashes the result, so moving, adding or dropping a write changes the digest and existing
 * signatures no longer match. The segwit and taproot digests draw on hashes over the whole
 * transaction that shared() computes once, while the legacy one writes the transaction out again
 * for each call.
 */
#include "platform/elements/src/sighash.h"

#include <fmt/format.h>

#include "platform/bitcoin/src/byte_stream.h"
#include "platform/crypto/src/tagged_hash.h"

namespace elements {
namespace {

using bitcoin::ByteWriter;

Error sighash_error(std::string text) {
    return Error(Error::Kind::Sighash, std::move(text));
}

std::expected<void, Error> check(const Transaction& tx, std::size_t index) {
    if (index >= tx.inputs.size()) {
        return std::unexpected(sighash_error(fmt::format(
            "input {} does not exist in a transaction of {} inputs", index, tx.inputs.size())));
    }
    return {};
}

// Rejects just a bad index and the range proof flag; ecdsa_message tests whether a type is a
// standard one before it comes here.
std::expected<void, Error> check_ecdsa(const Transaction& tx, std::size_t index,
                                       std::uint32_t type) {
    if (auto checked = check(tx, index); !checked) return checked;
    // Refused instead of ignored, because neither ECDSA digest has a step that covers range
    // proofs.
    if ((type & sighash::kRangeProof) != 0) {
        return std::unexpected(sighash_error("the range proof sighash flag is not supported"));
    }
    return {};
}

const crypto::TaggedHash& tap_sighash_tag() {
    // Built on the first call and then reused. The tag differs from Bitcoin's TapSighash, so equal
    // bytes give unequal digests on the two networks.
    static const crypto::TaggedHash tag("TapSighash/elements");
    return tag;
}

crypto::Hash32 sha256_of(const ByteWriter& w) {
    return crypto::sha256(w.data());
}

// The outpoint as digests take it: the index without the flags that a transaction writes in it.
void write_prevout(ByteWriter& out, const TxIn& in) {
    bitcoin::write_outpoint(out, in.prevout);
}

// An input's issuance, or a single zero byte for none.
void write_issuance_or_none(ByteWriter& out, const TxIn& in) {
    if (in.issuance) {
        write_issuance(out, *in.issuance);
    } else {
        // The zero byte marks the position: an issuance on the first of two inputs hashes
        // differently from the same one on the second.
        out.u8(0x00);
    }
}

// The flags of an input's outpoint in one byte, as the taproot digest takes them.
std::uint8_t outpoint_flag(const TxIn& in) {
    // A shift by 24 leaves the top byte of a 32-bit flag, so a flag in bit 31 comes out as 0x80.
    return static_cast<std::uint8_t>((in.issuance ? kOutPointIssuanceFlag >> 24 : 0) |
                                     (in.is_pegin ? kOutPointPeginFlag >> 24 : 0));
}

// Each proof is written with its length, so an input without proofs still adds two empty entries.
void write_issuance_range_proofs(ByteWriter& out, const TxIn& in) {
    out.var_bytes(in.witness.issuance_amount_range_proof);
    out.var_bytes(in.witness.inflation_keys_range_proof);
}

void write_output_witness(ByteWriter& out, const TxOut& o) {
    out.var_bytes(o.witness.surjection_proof);
    out.var_bytes(o.witness.range_proof);
}

}  // namespace

const SighashCache::Shared& SighashCache::shared() const {
    // Filled at the first use and kept, so signing many inputs hashes the transaction once; later
    // changes to tx_ would go unnoticed.
    if (!shared_) {
        ByteWriter prevouts, sequences, issuances, outputs, flags, issuance_proofs, witnesses;
        for (const auto& in : tx_.inputs) {
            write_prevout(prevouts, in);
            sequences.u32(in.sequence);
            write_issuance_or_none(issuances, in);
            flags.u8(outpoint_flag(in));
            write_issuance_range_proofs(issuance_proofs, in);
        }
        for (const auto& o : tx_.outputs) {
            write_txout(outputs, o);
            write_output_witness(witnesses, o);
        }
        // Initialised by position with values of one type, so a swap against the field order of
        // Shared would compile and yield wrong digests.
        shared_ = Shared{sha256_of(prevouts), sha256_of(sequences), sha256_of(issuances),
                         sha256_of(outputs),  sha256_of(flags),     sha256_of(issuance_proofs),
                         sha256_of(witnesses)};
    }
    return *shared_;
}

std::expected<crypto::Hash32, Error> SighashCache::legacy(std::size_t index,
                                                          const Script& script_code,
                                                          std::uint32_t type) const {
    if (auto checked = check_ecdsa(tx_, index, type); !checked) {
        return std::unexpected(checked.error());
    }
    // The low five bits hold the base type: 0x83 splits into 3, which is SINGLE, and the
    // ANYONECANPAY bit 0x80.
    const std::uint32_t base_type = type & 0x1f;
    const bool anyone = (type & sighash::kAnyoneCanPay) != 0;
    if (base_type == sighash::kSingle && index >= tx_.outputs.size()) {
        // SINGLE without a matching output yields a fixed digest instead of an error, a quirk kept
        // from Bitcoin.
        return bitcoin::legacy_single_without_output();
    }

    // Unlike the transaction's own form, the signed one has no flag byte after the version.
    ByteWriter w;
    w.u32(tx_.version);
    w.compact_size(anyone ? 1 : tx_.inputs.size());
    for (std::size_t i = 0; i < tx_.inputs.size(); ++i) {
        if (anyone && i != index) continue;
        const auto& in = tx_.inputs[i];
        write_prevout(w, in);
        if (i == index) {
            bitcoin::write_legacy_script_code(w, script_code);
        } else {
            w.compact_size(0);
        }
        // With SINGLE or NONE the sequences of the other inputs are zeroed, which leaves their
        // owners free to change them.
        const bool zero_sequence =
            i != index && (base_type == sighash::kSingle || base_type == sighash::kNone);
        w.u32(zero_sequence ? 0 : in.sequence);
        if (in.issuance) write_issuance(w, *in.issuance);
    }
    if (base_type == sighash::kNone) {
        w.compact_size(0);
    } else if (base_type == sighash::kSingle) {
        // For input 2 this writes a count of 3, two blank outputs and output 2, so the signature
        // holds the output to its position.
        w.compact_size(index + 1);
        // The outputs before the signed one are blanked: every field null, an empty script.
        for (std::size_t i = 0; i < index; ++i) write_txout(w, TxOut{});
        write_txout(w, tx_.outputs[index]);
    } else {
        w.compact_size(tx_.outputs.size());
        for (const auto& o : tx_.outputs) write_txout(w, o);
    }
    w.u32(tx_.lock_time);
    w.u32(type);
    return crypto::sha256d(w.data());
}

std::expected<crypto::Hash32, Error> SighashCache::segwit_v0(std::size_t index,
                                                             const Script& script_code,
                                                             const ConfidentialValue& value,
                                                             std::uint32_t type) const {
    if (auto checked = check_ecdsa(tx_, index, type); !checked) {
        return std::unexpected(checked.error());
    }
    const std::uint32_t base_type = type & 0x1f;
    const bool anyone = (type & sighash::kAnyoneCanPay) != 0;
    // Any other base type counts as ALL here.
    const bool all_outputs = base_type != sighash::kSingle && base_type != sighash::kNone;
    const crypto::Hash32 zero;
    // shared() keeps single SHA-256 hashes, as taproot takes them; this second round gives the
    // double hash of segwit version 0.
    auto again = [](const crypto::Hash32& h) { return crypto::sha256(h.span()); };

    ByteWriter w;
    w.u32(tx_.version);
    w.bytes((anyone ? zero : again(shared().prevouts)).span());
    w.bytes((anyone || !all_outputs ? zero : again(shared().sequences)).span());
    w.bytes((anyone ? zero : again(shared().issuances)).span());
    const auto& in = tx_.inputs[index];
    write_prevout(w, in);
    w.var_bytes(script_code.span());
    write_confidential(w, value);
    w.u32(in.sequence);
    if (in.issuance) write_issuance(w, *in.issuance);
    if (all_outputs) {
        w.bytes(again(shared().outputs).span());
    } else if (base_type == sighash::kSingle && index < tx_.outputs.size()) {
        ByteWriter single;
        write_txout(single, tx_.outputs[index]);
        w.bytes(crypto::sha256d(single.data()).span());
    } else {
        // NONE, or SINGLE without a matching output; unlike the legacy digest, the rest of the
        // transaction is still covered.
        w.bytes(zero.span());
    }
    w.u32(tx_.lock_time);
    w.u32(type);
    return crypto::sha256d(w.data());
}

std::expected<crypto::Hash32, Error> SighashCache::taproot(
    std::size_t index, std::span<const TxOut> spent_outputs, std::uint8_t type,
    const BlockHash& genesis_hash, const std::optional<base::Bytes>& annex,
    const std::optional<TapLeafSpend>& leaf) const {
    // Has to come first, as the code below indexes the spent outputs and, for SINGLE, the outputs
    // without a test of its own.
    if (auto checked = bitcoin::check_taproot_request(index, tx_.inputs.size(), tx_.outputs.size(),
                                                      spent_outputs.size(), type, annex);
        !checked) {
        return std::unexpected(sighash_error(checked.error().what()));
    }
    // The default type 0 is neither NONE nor SINGLE, so it covers all outputs.
    const std::uint8_t output_type = type & 0x03;
    const bool anyone = (type & sighash::kAnyoneCanPay) != 0;

    // The genesis hash, twice, takes the place of Bitcoin's epoch byte and ties the signature
    // to one chain.
    ByteWriter w;
    w.bytes(genesis_hash.span());
    w.bytes(genesis_hash.span());
    w.u8(type);
    w.u32(tx_.version);
    w.u32(tx_.lock_time);
    if (!anyone) {
        ByteWriter asset_amounts, scripts;
        for (const auto& o : spent_outputs) {
            write_confidential(asset_amounts, o.asset);
            write_confidential(asset_amounts, o.value);
            scripts.var_bytes(o.script_pubkey.span());
        }
        const Shared& s = shared();
        w.bytes(s.outpoint_flags.span());
        w.bytes(s.prevouts.span());
        w.bytes(sha256_of(asset_amounts).span());
        w.bytes(sha256_of(scripts).span());
        w.bytes(s.sequences.span());
        w.bytes(s.issuances.span());
        w.bytes(s.issuance_range_proofs.span());
    }
    if (output_type != sighash::kNone && output_type != sighash::kSingle) {
        w.bytes(shared().outputs.span());
        w.bytes(shared().output_witnesses.span());
    }
    w.u8(bitcoin::taproot_spend_type(annex, leaf));
    if (anyone) {
        const auto& in = tx_.inputs[index];
        const auto& spent = spent_outputs[index];
        w.u8(outpoint_flag(in));
        write_prevout(w, in);
        write_confidential(w, spent.asset);
        write_confidential(w, spent.value);
        w.var_bytes(spent.script_pubkey.span());
        w.u32(in.sequence);
        write_issuance_or_none(w, in);
        // Without an issuance nothing stands for the proofs, whereas the shared hash counts two
        // empty ones for such an input.
        if (in.issuance) {
            ByteWriter proofs;
            write_issuance_range_proofs(proofs, in);
            w.bytes(sha256_of(proofs).span());
        }
    } else {
        // The position is signed just in this branch; with ANYONECANPAY the input may move to
        // another place among the inputs.
        w.u32(static_cast<std::uint32_t>(index));
    }
    bitcoin::write_taproot_annex(w, annex);
    if (output_type == sighash::kSingle) {
        // The chosen output is hashed in the same two parts as the full set, fields and witness,
        // but placed after the annex.
        ByteWriter single, single_witness;
        write_txout(single, tx_.outputs[index]);
        write_output_witness(single_witness, tx_.outputs[index]);
        w.bytes(sha256_of(single).span());
        w.bytes(sha256_of(single_witness).span());
    }
    bitcoin::write_tapscript_extension(w, leaf);
    return tap_sighash_tag().hash(w.data());
}

}  // namespace elements
