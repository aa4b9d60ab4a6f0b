// Liquid transactions: the plain values, their consensus serialisation with and without
// witness, their ids, weight, virtual size and the discounted size that confidential outputs
// are charged at.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/byte_stream.h"
#include "platform/bitcoin/src/script.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/elements/src/confidential.h"
#include "platform/elements/src/error.h"

namespace elements {

// Ids, outpoints, scripts and witness stacks are those of Bitcoin. A peg-in input's outpoint
// is in fact one of the Bitcoin chain.
using bitcoin::OutPoint;
using bitcoin::Script;
using bitcoin::Txid;
using bitcoin::Witness;
using bitcoin::Wtxid;

// The serialised outpoint index carries two flags in its top bits; the index keeps 30 bits.
// A coinbase input's index 0xffffffff carries none.
inline constexpr std::uint32_t kOutPointIssuanceFlag = 1u << 31;
inline constexpr std::uint32_t kOutPointPeginFlag = 1u << 30;
inline constexpr std::uint32_t kOutPointIndexMask = 0x3fffffff;
inline constexpr std::uint32_t kNullIndex = 0xffffffff;

// An input's issuance of a new asset, or reissuance of an existing one.
struct AssetIssuance {
    // Zero for a new issuance; for a reissuance, the asset blinder of the reissuance token that
    // the input spends.
    base::ByteArray<32> blinding_nonce;
    // For a new issuance the contract hash; for a reissuance the asset's entropy.
    base::ByteArray<32> entropy;
    ConfidentialValue amount;
    ConfidentialValue inflation_keys;  // the number of reissuance tokens made

    bool is_reissuance() const { return !blinding_nonce.is_zero(); }
    friend bool operator==(const AssetIssuance&, const AssetIssuance&) = default;
};

struct TxInWitness {
    base::Bytes issuance_amount_range_proof;
    base::Bytes inflation_keys_range_proof;
    Witness script_witness;
    // The proof of the Bitcoin transaction that a peg-in input claims.
    Witness pegin_witness;

    bool empty() const;
    friend bool operator==(const TxInWitness&, const TxInWitness&) = default;
};

struct TxIn {
    // The index without its flags.
    OutPoint prevout;
    bool is_pegin = false;
    std::optional<AssetIssuance> issuance;
    Script script_sig;
    std::uint32_t sequence = 0xffffffff;
    TxInWitness witness;

    bool is_coinbase() const { return prevout.vout == kNullIndex; }
    friend bool operator==(const TxIn&, const TxIn&) = default;
};

struct TxOutWitness {
    base::Bytes surjection_proof;
    base::Bytes range_proof;

    bool empty() const { return surjection_proof.empty() && range_proof.empty(); }
    friend bool operator==(const TxOutWitness&, const TxOutWitness&) = default;
};

struct TxOut {
    ConfidentialAsset asset;
    ConfidentialValue value;
    ConfidentialNonce nonce;
    Script script_pubkey;
    TxOutWitness witness;

    // The fee of a transaction is an output of its own: explicit, with an empty script.
    bool is_fee() const {
        return script_pubkey.empty() && asset.is_explicit() && value.is_explicit();
    }
    friend bool operator==(const TxOut&, const TxOut&) = default;
};

struct Transaction {
    std::uint32_t version = 2;
    std::vector<TxIn> inputs;
    std::vector<TxOut> outputs;
    std::uint32_t lock_time = 0;

    // True when some input or output has witness data, so that the flag byte is 1.
    bool has_witness() const;
    friend bool operator==(const Transaction&, const Transaction&) = default;
};

// The parts that signature hashes take as they are: an issuance (nonce, entropy, amount,
// inflation keys) and an output without its witness (asset, value, nonce, script).
void write_issuance(bitcoin::ByteWriter& out, const AssetIssuance& issuance);
void write_txout(bitcoin::ByteWriter& out, const TxOut& txout);
// Reads an output without its witness, as write_txout writes it; InvalidTransaction for bytes
// that end inside it or a field of no known form.
std::expected<TxOut, Error> read_txout(bitcoin::ByteReader& in);

// Writes `tx`: version, flag byte, inputs, outputs, lock time, then (when `with_witness` is
// set and the transaction has a witness) every input's witness and every output's. An input
// that is not a coinbase must have an index that fits in 30 bits, and a coinbase input can
// carry neither flag; anything else is a bug and aborts.
void write_transaction(bitcoin::ByteWriter& out, const Transaction& tx, bool with_witness = true);

// Reads one transaction from the front of `in`. Refuses a flag byte other than 0 or 1
// ("unknown transaction optional data") and a flag of 1 with no witness data ("superfluous
// witness record"), with InvalidTransaction.
std::expected<Transaction, Error> read_transaction(bitcoin::ByteReader& in);

// The whole of `bytes` as one transaction; InvalidTransaction when bytes follow it.
std::expected<Transaction, Error> parse_transaction(base::ByteSpan bytes);

base::Bytes serialize(const Transaction& tx);
base::Bytes serialize_without_witness(const Transaction& tx);
// The encoding that messages carrying a transaction write: the serialisation with witness.
inline base::Bytes consensus_encode(const Transaction& tx) {
    return serialize(tx);
}

// The double SHA-256 of the serialisation without witness, and with it.
Txid txid(const Transaction& tx);
Wtxid wtxid(const Transaction& tx);

// Weight units: three times the size without witness plus the size with it.
std::size_t weight(const Transaction& tx);
// The weight divided by four, rounded up.
std::size_t vsize(const Transaction& tx);

// The weight with the cost of confidentiality taken off, by which fees of confidential
// transactions are computed: each output with a confidential value is charged as if its value
// and nonce were explicit and it carried no proofs.
std::size_t discount_weight(const Transaction& tx);
std::size_t discount_vsize(const Transaction& tx);

}  // namespace elements
