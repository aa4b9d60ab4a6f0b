// Bitcoin transactions: the plain values, their consensus serialisation with and without
// witness, their ids, weight and virtual size.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/byte_stream.h"
#include "platform/bitcoin/src/error.h"
#include "platform/bitcoin/src/script.h"

namespace bitcoin {

// A transaction id in its internal byte order (the double SHA-256 as computed); shown reversed.
struct Txid : base::ByteArray<32> {
    using ByteArray::ByteArray;
    // 64 lower-case hex digits in display order.
    std::string to_string() const;
    // The display form, either case; InvalidTransaction for anything else.
    static std::expected<Txid, Error> parse(std::string_view text);
};

// The id of a transaction with its witness.
struct Wtxid : base::ByteArray<32> {
    using ByteArray::ByteArray;
    std::string to_string() const;
};

struct OutPoint {
    Txid txid;
    std::uint32_t vout = 0;
    friend auto operator<=>(const OutPoint&, const OutPoint&) = default;
    friend bool operator==(const OutPoint&, const OutPoint&) = default;
};

// The stack items of one input's witness, bottom first.
using Witness = std::vector<base::Bytes>;

struct TxIn {
    OutPoint prevout;
    Script script_sig;
    std::uint32_t sequence = 0xffffffff;
    Witness witness;
    friend bool operator==(const TxIn&, const TxIn&) = default;
};

struct TxOut {
    std::uint64_t value = 0;  // satoshi; the 8 bytes as written, whatever their sign
    Script script_pubkey;
    friend bool operator==(const TxOut&, const TxOut&) = default;
};

struct Transaction {
    std::uint32_t version = 2;
    std::vector<TxIn> inputs;
    std::vector<TxOut> outputs;
    std::uint32_t lock_time = 0;

    // True when some input has a witness, so that the witness form is written.
    bool has_witness() const;
    friend bool operator==(const Transaction&, const Transaction&) = default;
};

void write_outpoint(ByteWriter& out, const OutPoint& outpoint);
std::expected<OutPoint, Error> read_outpoint(ByteReader& in);
void write_txout(ByteWriter& out, const TxOut& txout);
std::expected<TxOut, Error> read_txout(ByteReader& in);
void write_witness(ByteWriter& out, const Witness& witness);
std::expected<Witness, Error> read_witness(ByteReader& in);

// Writes `tx`, in the witness form (marker, flag and witnesses) when `with_witness` is set and
// the transaction has a witness.
void write_transaction(ByteWriter& out, const Transaction& tx, bool with_witness = true);

// Reads one transaction from the front of `in`. With `allow_witness`, a zero input count is the
// witness marker: the flag must be 1 (else "unknown transaction optional data") and some
// witness must be non-empty (else "superfluous witness record"). Without it (the form that
// writes a transaction with no inputs unambiguously) the count is taken as it is.
std::expected<Transaction, Error> read_transaction(ByteReader& in, bool allow_witness = true);

// The whole of `bytes` as one transaction; TrailingBytes when bytes follow it.
std::expected<Transaction, Error> parse_transaction(base::ByteSpan bytes,
                                                    bool allow_witness = true);

// Serialises `tx`: with its witness when it has one (the network form), or without.
base::Bytes serialize(const Transaction& tx);
base::Bytes serialize_without_witness(const Transaction& tx);

Txid txid(const Transaction& tx);
Wtxid wtxid(const Transaction& tx);
// Weight units: three times the size without witness plus the size with it.
std::size_t weight(const Transaction& tx);
// Virtual bytes: the weight divided by four, rounded up.
std::size_t vsize(const Transaction& tx);

}  // namespace bitcoin
