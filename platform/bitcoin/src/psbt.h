// Partially signed transactions, versions 0 and 2, with their taproot fields: every field the
// format defines, typed; proprietary and unknown entries kept as they came. Parsing checks
// each field and the rules of the version; writing back an unchanged PSBT gives its bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/error.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/psbt_fields.h"
#include "platform/bitcoin/src/psbt_map.h"
#include "platform/bitcoin/src/public_key.h"
#include "platform/bitcoin/src/script.h"
#include "platform/bitcoin/src/taproot.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/crypto/src/hash.h"
#include "platform/secp/src/keys.h"

namespace bitcoin {

struct PsbtInput {
    std::optional<Transaction> non_witness_utxo;
    std::optional<TxOut> witness_utxo;
    std::map<PublicKey, EcdsaSig> partial_sigs;
    std::optional<std::uint32_t> sighash_type;
    std::optional<Script> redeem_script;
    std::optional<Script> witness_script;
    std::map<PublicKey, KeySource> bip32_derivation;
    std::optional<Script> final_script_sig;
    std::optional<Witness> final_script_witness;
    std::optional<base::Bytes> por_commitment;
    std::map<crypto::Hash20, base::Bytes> ripemd160_preimages;
    std::map<crypto::Hash32, base::Bytes> sha256_preimages;
    std::map<crypto::Hash20, base::Bytes> hash160_preimages;
    std::map<crypto::Hash32, base::Bytes> hash256_preimages;
    // Version 2: where the input spends from, always present there; absent in version 0.
    std::optional<Txid> previous_txid;
    std::optional<std::uint32_t> output_index;
    std::optional<std::uint32_t> sequence;
    std::optional<std::uint32_t> required_time_locktime;
    std::optional<std::uint32_t> required_height_locktime;
    // Taproot.
    std::optional<SchnorrSig> tap_key_sig;
    std::map<std::pair<secp::XOnlyPublicKey, TapLeafHash>, SchnorrSig> tap_script_sigs;
    std::map<ControlBlock, LeafScript> tap_scripts;
    std::map<secp::XOnlyPublicKey, TapKeyOrigin> tap_key_origins;
    std::optional<secp::XOnlyPublicKey> tap_internal_key;
    std::optional<TapNodeHash> tap_merkle_root;

    std::vector<PsbtExtraEntry> extras;
    PsbtEntryOrder order;
    friend bool operator==(const PsbtInput&, const PsbtInput&) = default;
};

struct PsbtOutput {
    std::optional<Script> redeem_script;
    std::optional<Script> witness_script;
    std::map<PublicKey, KeySource> bip32_derivation;
    // Version 2: what the output pays, always present there; absent in version 0.
    std::optional<std::uint64_t> amount;
    std::optional<Script> script;
    // Taproot.
    std::optional<secp::XOnlyPublicKey> tap_internal_key;
    std::optional<std::vector<TapTreeLeaf>> tap_tree;
    std::map<secp::XOnlyPublicKey, TapKeyOrigin> tap_key_origins;

    std::vector<PsbtExtraEntry> extras;
    PsbtEntryOrder order;
    friend bool operator==(const PsbtOutput&, const PsbtOutput&) = default;
};

struct Psbt {
    std::uint32_t version = 0;  // 0 or 2
    // Version 0: the transaction, with empty scripts and witnesses.
    std::optional<Transaction> unsigned_tx;
    std::map<Xpub, KeySource> xpubs;
    // Version 2: the transaction's own fields.
    std::uint32_t tx_version = 2;
    std::optional<std::uint32_t> fallback_locktime;
    std::optional<std::uint8_t> tx_modifiable;

    std::vector<PsbtInput> inputs;
    std::vector<PsbtOutput> outputs;
    std::vector<PsbtExtraEntry> extras;
    PsbtEntryOrder order;
    // Whether a version 0 PSBT wrote its version out; only its bytes depend on it.
    struct ExplicitVersion {
        bool value = false;
        friend bool operator==(const ExplicitVersion&, const ExplicitVersion&) { return true; }
    } explicit_version;

    friend bool operator==(const Psbt&, const Psbt&) = default;
};

// The PSBT in `bytes` (magic "psbt" 0xff, the global map, one map per input and per output, and
// nothing after). InvalidPsbt (with the reason) or UnexpectedEnd for anything the format
// refuses: a duplicate key, a field of the wrong size or form, a field of the other version, a
// missing required field, an unsigned transaction with scripts or witnesses, maps that do not
// match the transaction's inputs and outputs, trailing bytes.
std::expected<Psbt, Error> parse_psbt(base::ByteSpan bytes);
// The same from its base64 text.
std::expected<Psbt, Error> parse_psbt_base64(std::string_view text);

base::Bytes serialize(const Psbt& psbt);
std::string to_base64(const Psbt& psbt);

// A version 0 PSBT of `tx`, whose scripts and witnesses must be empty (InvalidPsbt otherwise).
std::expected<Psbt, Error> psbt_from_unsigned_tx(const Transaction& tx);

// The transaction to be signed: version 0's as it is, version 2's built from its fields, with
// the lock time that its inputs require (InvalidPsbt when they require both a height and a
// time and no input allows both).
std::expected<Transaction, Error> unsigned_transaction(const Psbt& psbt);

// The lock time of a version 2 PSBT, as above.
std::expected<std::uint32_t, Error> compute_lock_time(const Psbt& psbt);

// The lock times that one input requires, none for a kind it does not.
struct RequiredLockTimes {
    std::optional<std::uint32_t> height;
    std::optional<std::uint32_t> time;
};
// The lock time that meets what `inputs` require (`fallback`, else 0, when none requires any):
// the largest height when every input that requires a lock accepts a height, else the largest
// time when every one accepts a time. InvalidPsbt otherwise.
std::expected<std::uint32_t, Error> lock_time_for(std::span<const RequiredLockTimes> inputs,
                                                  std::optional<std::uint32_t> fallback);

// The network transaction of a PSBT whose inputs are all final: their final scriptSigs and
// witnesses in place of the empty ones. NotFinalized naming the first input that is not.
std::expected<Transaction, Error> extract_transaction(const Psbt& psbt);

// The output that input `index` spends: its witness UTXO when it carries one, else the output
// of its previous transaction at the outpoint's index when that exists, else none.
std::optional<TxOut> spent_output(const Psbt& psbt, std::size_t index);

// The inputs' spent values minus the outputs' values. InvalidPsbt when an input's spent output
// is missing or the sums overflow or go below zero.
std::expected<std::uint64_t, Error> fee(const Psbt& psbt);

}  // namespace bitcoin
