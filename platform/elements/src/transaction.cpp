/*
 * Turns transactions into bytes and back, and derives their ids and sizes from those bytes. Writer
 * and reader mirror each other: a flag byte, the inputs with their issuances, the outputs, the
 * lock time and, when the flag is 1, the witnesses of inputs and outputs in the same order. Errors
 * of the byte reader become InvalidTransaction on their way up. Ids and weights serialise the
 * transaction anew on each call, as nothing is cached.
 */
#include "platform/elements/src/transaction.h"

#include <algorithm>

#include "platform/base/src/assert.h"
#include "platform/base/src/expected.h"
#include "platform/codec/src/compact_size.h"
#include "platform/crypto/src/hash.h"

namespace elements {
namespace {

// The smallest encodings, which bound how many items the remaining bytes can hold: an input
// with an empty script, and an output of three null fields and an empty script.
constexpr std::size_t kMinTxInSize = 32 + 4 + 1 + 4;
constexpr std::size_t kMinTxOutSize = 1 + 1 + 1 + 1;
// The prefix byte and the 8 bytes of an explicit value.
constexpr std::size_t kExplicitValueSize = 9;

Error invalid(std::string text) {
    return Error(Error::Kind::InvalidTransaction, std::move(text));
}

Error read_error(const bitcoin::Error& error) {
    return invalid(error.what());
}

void write_input(bitcoin::ByteWriter& out, const TxIn& in) {
    std::uint32_t index = in.prevout.vout;
    if (in.is_coinbase()) {
        VM_ASSERT(!in.issuance && !in.is_pegin, "a coinbase input carries no issuance or peg-in");
    } else {
        // A larger index would run into the flag bits: 0x40000000 would read back as index 0 of a
        // peg-in.
        VM_ASSERT(index <= kOutPointIndexMask, "an outpoint index must fit in 30 bits");
        // The flags go into a local copy and the TxIn keeps its plain index. Index 5 with an
        // issuance is written as 0x80000005.
        if (in.issuance) index |= kOutPointIssuanceFlag;
        if (in.is_pegin) index |= kOutPointPeginFlag;
    }
    out.bytes(in.prevout.txid.span());
    out.u32(index);
    out.var_bytes(in.script_sig.span());
    out.u32(in.sequence);
    if (in.issuance) write_issuance(out, *in.issuance);
}

std::expected<AssetIssuance, Error> read_issuance(bitcoin::ByteReader& in) {
    AssetIssuance issuance;
    issuance.blinding_nonce = VM_TRY_MAP(in.array<base::ByteArray<32>>(), read_error);
    issuance.entropy = VM_TRY_MAP(in.array<base::ByteArray<32>>(), read_error);
    issuance.amount = VM_TRY(read_confidential_value(in));
    issuance.inflation_keys = VM_TRY(read_confidential_value(in));
    return issuance;
}

std::expected<TxIn, Error> read_input(bitcoin::ByteReader& in) {
    TxIn txin;
    txin.prevout.txid = VM_TRY_MAP(in.array<Txid>(), read_error);
    const std::uint32_t index = VM_TRY_MAP(in.u32(), read_error);
    // Kept until the sequence has been read, because the issuance itself stands at the end of the
    // input.
    bool has_issuance = false;
    // Tested before any masking, since 0xffffffff has both flag bits set: a coinbase input would
    // otherwise become index 0x3fffffff with a peg-in and an issuance that is not in the bytes.
    if (index == kNullIndex) {
        txin.prevout.vout = index;
    } else {
        txin.prevout.vout = index & kOutPointIndexMask;
        has_issuance = (index & kOutPointIssuanceFlag) != 0;
        txin.is_pegin = (index & kOutPointPeginFlag) != 0;
    }
    txin.script_sig = Script(VM_TRY_MAP(in.var_bytes(), read_error));
    txin.sequence = VM_TRY_MAP(in.u32(), read_error);
    if (has_issuance) txin.issuance = VM_TRY(read_issuance(in));
    return txin;
}

std::expected<TxInWitness, Error> read_input_witness(bitcoin::ByteReader& in) {
    TxInWitness witness;
    // All four fields are present in each record. An empty one is a single zero byte, so an input
    // without witness data still takes four bytes here.
    witness.issuance_amount_range_proof = VM_TRY_MAP(in.var_bytes(), read_error);
    witness.inflation_keys_range_proof = VM_TRY_MAP(in.var_bytes(), read_error);
    witness.script_witness = VM_TRY_MAP(bitcoin::read_witness(in), read_error);
    witness.pegin_witness = VM_TRY_MAP(bitcoin::read_witness(in), read_error);
    return witness;
}

std::expected<TxOutWitness, Error> read_output_witness(bitcoin::ByteReader& in) {
    TxOutWitness witness;
    witness.surjection_proof = VM_TRY_MAP(in.var_bytes(), read_error);
    witness.range_proof = VM_TRY_MAP(in.var_bytes(), read_error);
    return witness;
}

// The weight that one output's confidentiality adds: the commitments' bytes beyond the explicit
// forms (counted four times, as all bytes outside the witness) and its proofs (in the witness,
// counted once), beyond the two empty lengths of an output without proofs.
std::size_t confidentiality_weight(const TxOut& out) {
    constexpr std::size_t kScale = 4;
    // The bytes beyond the one length byte of an empty proof. A proof of 100 bytes gives 1 + 100 -
    // 1 = 100, one of 253 bytes gives 3 + 253 - 1 = 255, and an empty one gives 0.
    const auto proof_size = [](const base::Bytes& proof) {
        return codec::compact_size_length(proof.size()) + proof.size() - 1;
    };
    std::size_t extra = 0;
    if (out.value.is_confidential()) {
        extra += (ValueCommitment::kSize - kExplicitValueSize) * kScale;
        extra += proof_size(out.witness.surjection_proof) + proof_size(out.witness.range_proof);
    }
    // Tested apart from the value, so a confidential nonce counts beside an explicit value too. A
    // null nonce is one byte; a commitment of 33 bytes therefore adds 32 * 4 = 128.
    if (out.nonce.is_confidential()) extra += (NonceCommitment::kSize - 1) * kScale;
    return extra;
}

}  // namespace

// Must cover each field of the struct: a transaction whose only witness data sat in a field left
// out here would be written with flag 0 and lose it.
bool TxInWitness::empty() const {
    return issuance_amount_range_proof.empty() && inflation_keys_range_proof.empty() &&
           script_witness.empty() && pegin_witness.empty();
}

// One non-empty field anywhere is enough, and write_transaction then writes a record for every
// input and output, the empty ones included.
bool Transaction::has_witness() const {
    return std::any_of(inputs.begin(), inputs.end(),
                       [](const TxIn& in) { return !in.witness.empty(); }) ||
           std::any_of(outputs.begin(), outputs.end(),
                       [](const TxOut& out) { return !out.witness.empty(); });
}

void write_issuance(bitcoin::ByteWriter& out, const AssetIssuance& issuance) {
    out.bytes(issuance.blinding_nonce.span());
    out.bytes(issuance.entropy.span());
    write_confidential(out, issuance.amount);
    write_confidential(out, issuance.inflation_keys);
}

void write_txout(bitcoin::ByteWriter& out, const TxOut& txout) {
    write_confidential(out, txout.asset);
    write_confidential(out, txout.value);
    write_confidential(out, txout.nonce);
    out.var_bytes(txout.script_pubkey.span());
}

std::expected<TxOut, Error> read_txout(bitcoin::ByteReader& in) {
    TxOut txout;
    txout.asset = VM_TRY(read_confidential_asset(in));
    txout.value = VM_TRY(read_confidential_value(in));
    txout.nonce = VM_TRY(read_confidential_nonce(in));
    txout.script_pubkey = Script(VM_TRY_MAP(in.var_bytes(), read_error));
    return txout;
}

void write_transaction(bitcoin::ByteWriter& out, const Transaction& tx, bool with_witness) {
    // Asking for the witness is not enough: without witness data the flag stays 0, since
    // read_transaction refuses a flag of 1 followed by empty records only.
    const bool witness = with_witness && tx.has_witness();
    out.u32(tx.version);
    out.u8(witness ? 1 : 0);
    out.compact_size(tx.inputs.size());
    for (const auto& in : tx.inputs) write_input(out, in);
    out.compact_size(tx.outputs.size());
    for (const auto& o : tx.outputs) elements::write_txout(out, o);
    out.u32(tx.lock_time);
    if (!witness) return;
    // No counts are written for the records; the reader matches them to inputs and outputs by
    // position.
    for (const auto& in : tx.inputs) {
        out.var_bytes(in.witness.issuance_amount_range_proof);
        out.var_bytes(in.witness.inflation_keys_range_proof);
        bitcoin::write_witness(out, in.witness.script_witness);
        bitcoin::write_witness(out, in.witness.pegin_witness);
    }
    for (const auto& o : tx.outputs) {
        out.var_bytes(o.witness.surjection_proof);
        out.var_bytes(o.witness.range_proof);
    }
}

std::expected<Transaction, Error> read_transaction(bitcoin::ByteReader& in) {
    Transaction tx;
    tx.version = VM_TRY_MAP(in.u32(), read_error);
    const std::uint8_t flags = VM_TRY_MAP(in.u8(), read_error);
    if (flags > 1) return std::unexpected(invalid("unknown transaction optional data"));

    // The minimum size lets the reader refuse a count that the remaining bytes cannot hold before
    // reserve allocates for it: 410 bytes hold at most ten inputs of 41 bytes.
    const std::size_t input_count = VM_TRY_MAP(in.count(kMinTxInSize), read_error);
    tx.inputs.reserve(input_count);
    for (std::size_t i = 0; i < input_count; ++i) tx.inputs.push_back(VM_TRY(read_input(in)));
    const std::size_t output_count = VM_TRY_MAP(in.count(kMinTxOutSize), read_error);
    tx.outputs.reserve(output_count);
    for (std::size_t i = 0; i < output_count; ++i)
        tx.outputs.push_back(VM_TRY(elements::read_txout(in)));
    tx.lock_time = VM_TRY_MAP(in.u32(), read_error);

    if (flags == 1) {
        for (auto& txin : tx.inputs) txin.witness = VM_TRY(read_input_witness(in));
        for (auto& txout : tx.outputs) txout.witness = VM_TRY(read_output_witness(in));
        // Without this check the same transaction could be read from two encodings, one with flag
        // 0 and one with flag 1 and empty records.
        if (!tx.has_witness()) return std::unexpected(invalid("superfluous witness record"));
    }
    return tx;
}

std::expected<Transaction, Error> parse_transaction(base::ByteSpan bytes) {
    bitcoin::ByteReader in(bytes);
    auto tx = VM_TRY(elements::read_transaction(in));
    // read_transaction leaves any following bytes in the reader for its caller, so the end has to
    // be checked here.
    if (auto end = in.expect_end(); !end) return std::unexpected(read_error(end.error()));
    return tx;
}

base::Bytes serialize(const Transaction& tx) {
    bitcoin::ByteWriter out;
    write_transaction(out, tx, true);
    return out.take();
}

base::Bytes serialize_without_witness(const Transaction& tx) {
    bitcoin::ByteWriter out;
    write_transaction(out, tx, false);
    return out.take();
}

Txid txid(const Transaction& tx) {
    // Leaving the witness out keeps the id unchanged when signatures are added to it; a change of
    // script_sig still changes the id.
    return Txid(crypto::sha256d(serialize_without_witness(tx)).bytes);
}

Wtxid wtxid(const Transaction& tx) {
    return Wtxid(crypto::sha256d(serialize(tx)).bytes);
}

std::size_t weight(const Transaction& tx) {
    // The bytes outside the witness are in both terms and so count four times, witness bytes once:
    // 200 bytes without witness and 300 with it give 600 + 300 = 900.
    return serialize_without_witness(tx).size() * 3 + serialize(tx).size();
}

std::size_t vsize(const Transaction& tx) {
    // Adding 3 before the integer division rounds up: a weight of 901 gives 904 / 4 = 226.
    return (weight(tx) + 3) / 4;
}

std::size_t discount_weight(const Transaction& tx) {
    std::size_t total = weight(tx);
    // The total is unsigned, so only bytes that weight() has counted may be taken off. That holds
    // for proofs because a non-empty one makes has_witness true and is thus serialised.
    for (const auto& out : tx.outputs) total -= confidentiality_weight(out);
    return total;
}

std::size_t discount_vsize(const Transaction& tx) {
    return (discount_weight(tx) + 3) / 4;
}

}  // namespace elements
