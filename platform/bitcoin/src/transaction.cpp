/*
 * Reads and writes transactions in the network's format and derives their ids and sizes from those
 * bytes. The readers take the fields in the order in which the writers put them, and each hands
 * the first error up through VM_TRY, so a caller never gets a half-read transaction. Ids, weight
 * and vsize all come from two serializations, one with witnesses and one without. The signature
 * digests use write_outpoint and write_txout as well, so a change to either alters what signatures
 * commit to.
 */
#include "platform/bitcoin/src/transaction.h"

#include <algorithm>

#include "platform/base/src/expected.h"
#include "platform/base/src/hex.h"
#include "platform/crypto/src/hash.h"

namespace bitcoin {
namespace {

// The smallest encodings, which bound how many items the remaining bytes can hold.
constexpr std::size_t kMinTxInSize = 32 + 4 + 1 + 4;
// The 1 in both sums is the length byte of an empty script, which makes 41 bytes for an input and
// 9 for an output.
constexpr std::size_t kMinTxOutSize = 8 + 1;

Error invalid_transaction(std::string text) {
    return Error(Error::Kind::InvalidTransaction, std::move(text));
}

std::expected<TxIn, Error> read_txin(ByteReader& in) {
    TxIn txin;
    txin.prevout = VM_TRY(read_outpoint(in));
    txin.script_sig = Script(VM_TRY(in.var_bytes()));
    txin.sequence = VM_TRY(in.u32());
    return txin;
}

}  // namespace

std::string Txid::to_string() const {
    // Ids are shown with their bytes reversed, while the stored bytes keep hash order. Txid::parse
    // reverses them again, so text and id convert both ways.
    return base::to_hex_reversed(span());
}

std::string Wtxid::to_string() const {
    return base::to_hex_reversed(span());
}

std::expected<Txid, Error> Txid::parse(std::string_view text) {
    auto id = base::from_hex_fixed<Txid>(text, /*reversed=*/true);
    if (!id) return std::unexpected(invalid_transaction("invalid txid: " + id.error().what()));
    return *id;
}

// One input with a non-empty stack is enough; the others are then written as a stack of zero
// items.
bool Transaction::has_witness() const {
    return std::any_of(inputs.begin(), inputs.end(),
                       [](const TxIn& in) { return !in.witness.empty(); });
}

void write_outpoint(ByteWriter& out, const OutPoint& outpoint) {
    out.bytes(outpoint.txid.span());
    out.u32(outpoint.vout);
}

std::expected<OutPoint, Error> read_outpoint(ByteReader& in) {
    OutPoint outpoint;
    outpoint.txid = VM_TRY(in.array<Txid>());
    outpoint.vout = VM_TRY(in.u32());
    return outpoint;
}

void write_txout(ByteWriter& out, const TxOut& txout) {
    out.u64(txout.value);
    out.var_bytes(txout.script_pubkey.span());
}

std::expected<TxOut, Error> read_txout(ByteReader& in) {
    TxOut txout;
    txout.value = VM_TRY(in.u64());
    txout.script_pubkey = Script(VM_TRY(in.var_bytes()));
    return txout;
}

void write_witness(ByteWriter& out, const Witness& witness) {
    out.compact_size(witness.size());
    for (const auto& item : witness) out.var_bytes(item);
}

std::expected<Witness, Error> read_witness(ByteReader& in) {
    // An item takes at least its length byte, hence the minimum of 1. That bounds the count by the
    // bytes that remain before memory is reserved for it.
    const std::size_t count = VM_TRY(in.count(1));
    Witness witness;
    witness.reserve(count);
    for (std::size_t i = 0; i < count; ++i) witness.push_back(VM_TRY(in.var_bytes()));
    return witness;
}

void write_transaction(ByteWriter& out, const Transaction& tx, bool with_witness) {
    // Without any witness data the plain form is written even when witnesses are asked for, since
    // read_transaction refuses a witness record of empty stacks. The txid and wtxid of such a
    // transaction are therefore equal.
    const bool witness = with_witness && tx.has_witness();
    out.u32(tx.version);
    if (witness) {
        // The marker stands where the input count would be, and a zero there tells the reader to
        // look for the flag byte that follows.
        out.u8(0x00);
        out.u8(0x01);
    }
    out.compact_size(tx.inputs.size());
    for (const auto& in : tx.inputs) {
        write_outpoint(out, in.prevout);
        out.var_bytes(in.script_sig.span());
        out.u32(in.sequence);
    }
    out.compact_size(tx.outputs.size());
    for (const auto& o : tx.outputs) write_txout(out, o);
    if (witness) {
        // The stacks have no count of their own: there is one for each input, in input order.
        for (const auto& in : tx.inputs) write_witness(out, in.witness);
    }
    out.u32(tx.lock_time);
}

std::expected<Transaction, Error> read_transaction(ByteReader& in, bool allow_witness) {
    Transaction tx;
    tx.version = VM_TRY(in.u32());
    // Reading the inputs is a lambda because it may happen twice: once where the marker can turn
    // up as a zero count, and again after the flag.
    auto read_inputs = [&]() -> std::expected<void, Error> {
        const std::size_t count = VM_TRY(in.count(kMinTxInSize));
        tx.inputs.reserve(count);
        for (std::size_t i = 0; i < count; ++i) tx.inputs.push_back(VM_TRY(read_txin(in)));
        return {};
    };
    auto read_outputs = [&]() -> std::expected<void, Error> {
        const std::size_t count = VM_TRY(in.count(kMinTxOutSize));
        tx.outputs.reserve(count);
        for (std::size_t i = 0; i < count; ++i) tx.outputs.push_back(VM_TRY(read_txout(in)));
        return {};
    };
    VM_TRY_VOID(read_inputs());
    std::uint8_t flags = 0;
    if (tx.inputs.empty() && allow_witness) {
        // The zero count was the marker; a zero flag leaves an empty transaction, as the
        // network reads it.
        flags = VM_TRY(in.u8());
        // With a non-zero flag the zero count was no list at all, so the real inputs and outputs
        // follow here.
        if (flags != 0) {
            VM_TRY_VOID(read_inputs());
            VM_TRY_VOID(read_outputs());
        }
    } else {
        VM_TRY_VOID(read_outputs());
    }
    if (flags & 1) {
        // Clearing the handled bit leaves only unknown ones for the check below. A flag of 0x03
        // has its witnesses read, then fails on the remaining 0x02.
        flags ^= 1;
        for (auto& txin : tx.inputs) txin.witness = VM_TRY(read_witness(in));
        // All stacks being empty would be a second encoding of a transaction that has a plain one.
        if (!tx.has_witness())
            return std::unexpected(invalid_transaction("superfluous witness record"));
    }
    if (flags != 0)
        return std::unexpected(invalid_transaction("unknown transaction optional data"));
    tx.lock_time = VM_TRY(in.u32());
    return tx;
}

std::expected<Transaction, Error> parse_transaction(base::ByteSpan bytes, bool allow_witness) {
    ByteReader in(bytes);
    auto tx = VM_TRY(read_transaction(in, allow_witness));
    // read_transaction stops after the lock time and leaves the reader there; only this function
    // insists that nothing follows.
    VM_TRY_VOID(in.expect_end());
    return tx;
}

base::Bytes serialize(const Transaction& tx) {
    ByteWriter out;
    write_transaction(out, tx, true);
    return out.take();
}

base::Bytes serialize_without_witness(const Transaction& tx) {
    ByteWriter out;
    write_transaction(out, tx, false);
    return out.take();
}

Txid txid(const Transaction& tx) {
    // Leaves the witnesses out, so adding or changing them keeps the id by which other
    // transactions refer to this one.
    return Txid(crypto::sha256d(serialize_without_witness(tx)).bytes);
}

Wtxid wtxid(const Transaction& tx) {
    return Wtxid(crypto::sha256d(serialize(tx)).bytes);
}

std::size_t weight(const Transaction& tx) {
    // Bytes outside the witness are in both serializations and count four times, while witness
    // data, marker and flag count once. With 100 bytes stripped and 160 in full, the weight is
    // 460.
    return serialize_without_witness(tx).size() * 3 + serialize(tx).size();
}

std::size_t vsize(const Transaction& tx) {
    // Adding 3 rounds the division up: a weight of 460 gives 115, and 461 gives 116.
    return (weight(tx) + 3) / 4;
}

}  // namespace bitcoin
