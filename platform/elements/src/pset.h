// Liquid's partially signed transactions (PSET): version 2 of the PSBT format under its own
// magic, with every standard field of BIP-174, BIP-370 and BIP-371 and Liquid's own fields
// (proprietary entries of identifier "pset"): issuances, peg-ins, commitments, proofs, blinding
// keys and the proofs that tie explicit values to their commitments. Entries of no known field
// are kept as they came; writing back an unchanged PSET gives its bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/psbt_fields.h"
#include "platform/bitcoin/src/psbt_map.h"
#include "platform/bitcoin/src/public_key.h"
#include "platform/bitcoin/src/taproot.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/confidential.h"
#include "platform/elements/src/error.h"
#include "platform/elements/src/transaction.h"
#include "platform/secp/src/keys.h"
#include "platform/secp/src/scalar.h"

namespace elements {

// The identifier of Liquid's proprietary entries.
inline constexpr std::string_view kPsetIdentifier = "pset";

// The subtypes of Liquid's fields in each map.
namespace pset_global {
inline constexpr std::uint64_t kScalar = 0x00;
inline constexpr std::uint64_t kTxModifiable = 0x01;
// The genesis block hash of the chain the transaction is for (ELIP-101), kept as a proprietary
// entry: a value that is not 32 bytes long counts as absent rather than refused.
inline constexpr std::uint64_t kGenesisHash = 0x02;
}  // namespace pset_global

namespace pset_in {
inline constexpr std::uint64_t kIssuanceValue = 0x00;
inline constexpr std::uint64_t kIssuanceValueCommitment = 0x01;
inline constexpr std::uint64_t kIssuanceValueRangeProof = 0x02;
inline constexpr std::uint64_t kIssuanceKeysRangeProof = 0x03;
inline constexpr std::uint64_t kPeginTx = 0x04;
inline constexpr std::uint64_t kPeginTxoutProof = 0x05;
inline constexpr std::uint64_t kPeginGenesisHash = 0x06;
inline constexpr std::uint64_t kPeginClaimScript = 0x07;
inline constexpr std::uint64_t kPeginValue = 0x08;
inline constexpr std::uint64_t kPeginWitness = 0x09;
inline constexpr std::uint64_t kIssuanceInflationKeys = 0x0a;
inline constexpr std::uint64_t kIssuanceInflationKeysCommitment = 0x0b;
inline constexpr std::uint64_t kIssuanceBlindingNonce = 0x0c;
inline constexpr std::uint64_t kIssuanceAssetEntropy = 0x0d;
inline constexpr std::uint64_t kUtxoRangeProof = 0x0e;
inline constexpr std::uint64_t kIssuanceBlindValueProof = 0x0f;
inline constexpr std::uint64_t kIssuanceBlindInflationKeysProof = 0x10;
inline constexpr std::uint64_t kExplicitValue = 0x11;
inline constexpr std::uint64_t kValueProof = 0x12;
inline constexpr std::uint64_t kExplicitAsset = 0x13;
inline constexpr std::uint64_t kAssetProof = 0x14;
inline constexpr std::uint64_t kBlindedIssuance = 0x15;
}  // namespace pset_in

namespace pset_out {
inline constexpr std::uint64_t kValueCommitment = 0x01;
inline constexpr std::uint64_t kAsset = 0x02;
inline constexpr std::uint64_t kAssetCommitment = 0x03;
inline constexpr std::uint64_t kValueRangeProof = 0x04;
inline constexpr std::uint64_t kAssetSurjectionProof = 0x05;
inline constexpr std::uint64_t kBlindingKey = 0x06;
inline constexpr std::uint64_t kEcdhKey = 0x07;
inline constexpr std::uint64_t kBlinderIndex = 0x08;
inline constexpr std::uint64_t kBlindValueProof = 0x09;
inline constexpr std::uint64_t kBlindAssetProof = 0x0a;
}  // namespace pset_out

using bitcoin::ControlBlock;
using bitcoin::EcdsaSig;
using bitcoin::KeySource;
using bitcoin::LeafScript;
using bitcoin::PsbtEntryOrder;
using bitcoin::PsbtExtraEntry;
using bitcoin::SchnorrSig;
using bitcoin::TapKeyOrigin;
using bitcoin::TapLeafHash;
using bitcoin::TapNodeHash;
using bitcoin::TapTreeLeaf;

// One input's map: what it spends, how it is to be signed and what signers have added.
struct PsetInput {
    // The transaction whose output the input spends, or that output alone (without its range
    // proof, which comes in `utxo_range_proof`).
    std::optional<Transaction> non_witness_utxo;
    std::optional<TxOut> witness_utxo;
    std::map<bitcoin::PublicKey, EcdsaSig> partial_sigs;
    std::optional<std::uint32_t> sighash_type;
    std::optional<Script> redeem_script;
    std::optional<Script> witness_script;
    std::map<bitcoin::PublicKey, KeySource> bip32_derivation;
    std::optional<Script> final_script_sig;
    std::optional<Witness> final_script_witness;
    std::optional<base::Bytes> por_commitment;
    std::map<crypto::Hash20, base::Bytes> ripemd160_preimages;
    std::map<crypto::Hash32, base::Bytes> sha256_preimages;
    std::map<crypto::Hash20, base::Bytes> hash160_preimages;
    std::map<crypto::Hash32, base::Bytes> hash256_preimages;
    // Where the input spends from, always present in a PSET that was read; the index carries
    // no flags.
    std::optional<Txid> previous_txid;
    std::optional<std::uint32_t> output_index;
    std::optional<std::uint32_t> sequence;
    // Zero stands for no requirement, as some PSET creators write both fields that way.
    std::optional<std::uint32_t> required_time_locktime;
    std::optional<std::uint32_t> required_height_locktime;
    // Taproot.
    std::optional<SchnorrSig> tap_key_sig;
    std::map<std::pair<secp::XOnlyPublicKey, TapLeafHash>, SchnorrSig> tap_script_sigs;
    std::map<ControlBlock, LeafScript> tap_scripts;
    std::map<secp::XOnlyPublicKey, TapKeyOrigin> tap_key_origins;
    std::optional<secp::XOnlyPublicKey> tap_internal_key;
    std::optional<TapNodeHash> tap_merkle_root;

    // The input's issuance: its amount and number of reissuance tokens, each explicit or as a
    // commitment (both when the explicit one is proven), their range proofs, and the issuance's
    // nonce and entropy (see AssetIssuance).
    std::optional<std::uint64_t> issuance_value;
    std::optional<ValueCommitment> issuance_value_commitment;
    std::optional<base::Bytes> issuance_value_range_proof;
    std::optional<base::Bytes> issuance_keys_range_proof;
    std::optional<std::uint64_t> issuance_inflation_keys;
    std::optional<ValueCommitment> issuance_inflation_keys_commitment;
    std::optional<base::ByteArray<32>> issuance_blinding_nonce;
    std::optional<base::ByteArray<32>> issuance_asset_entropy;
    // Proofs that the commitments hide the explicit issuance amounts.
    std::optional<base::Bytes> issuance_blind_value_proof;
    std::optional<base::Bytes> issuance_blind_inflation_keys_proof;
    // Whether the issuance is to be blinded (1) or not (0).
    std::optional<std::uint8_t> blinded_issuance;

    // A peg-in: the Bitcoin transaction it claims, its proof of inclusion, the Bitcoin chain's
    // genesis hash, the claim script, the value, and the whole peg-in witness.
    std::optional<bitcoin::Transaction> pegin_tx;
    std::optional<base::Bytes> pegin_txout_proof;
    std::optional<BlockHash> pegin_genesis_hash;
    std::optional<Script> pegin_claim_script;
    std::optional<std::uint64_t> pegin_value;
    std::optional<Witness> pegin_witness;

    // The range proof of the spent output, which `witness_utxo` carries without it.
    std::optional<base::Bytes> utxo_range_proof;
    // The spent output's value and asset in the clear, with the proofs that they are the ones
    // its commitments hide.
    std::optional<std::uint64_t> explicit_value;
    std::optional<base::Bytes> value_proof;
    std::optional<AssetId> explicit_asset;
    std::optional<base::Bytes> asset_proof;

    std::vector<PsbtExtraEntry> extras;
    PsbtEntryOrder order;

    // True when the input carries an issuance: an amount or a number of tokens in some form.
    bool has_issuance() const;
    // True when the input carries any peg-in field.
    bool is_pegin() const;
    friend bool operator==(const PsetInput&, const PsetInput&) = default;
};

// One output's map: what it pays, to whom, and its blinding.
struct PsetOutput {
    std::optional<Script> redeem_script;
    std::optional<Script> witness_script;
    std::map<bitcoin::PublicKey, KeySource> bip32_derivation;
    // The explicit amount; a PSET that was read has it or `value_commitment`, or both (the
    // commitment then goes into the transaction and the amount is known to its creator).
    std::optional<std::uint64_t> amount;
    std::optional<Script> script;  // always present in a PSET that was read
    std::optional<secp::XOnlyPublicKey> tap_internal_key;
    std::optional<std::vector<TapTreeLeaf>> tap_tree;
    std::map<secp::XOnlyPublicKey, TapKeyOrigin> tap_key_origins;

    std::optional<ValueCommitment> value_commitment;
    // The explicit asset; as with the amount, it or `asset_commitment` is present, or both.
    std::optional<AssetId> asset;
    std::optional<AssetCommitment> asset_commitment;
    std::optional<base::Bytes> value_range_proof;
    std::optional<base::Bytes> asset_surjection_proof;
    // The receiver's blinding key, which asks for the output to be blinded; the sender's
    // ephemeral key, which becomes the output's nonce; and the input whose owner blinds it.
    std::optional<secp::PublicKey> blinding_key;
    std::optional<secp::PublicKey> ecdh_key;
    std::optional<std::uint32_t> blinder_index;
    // Proofs that the commitments hide the explicit amount and asset.
    std::optional<base::Bytes> blind_value_proof;
    std::optional<base::Bytes> blind_asset_proof;

    std::vector<PsbtExtraEntry> extras;
    PsbtEntryOrder order;

    // True when the output carries both commitments and both of the proofs a transaction
    // needs of them (range and surjection).
    bool is_blinded() const;
    // True when the output asks for blinding (a blinding key) and is not blinded yet.
    bool needs_blinding() const { return blinding_key.has_value() && !is_blinded(); }
    friend bool operator==(const PsetOutput&, const PsetOutput&) = default;
};

// The global map with the input and output maps. Every map keeps the order its entries were read
// in (which equality ignores) and its entries of no known field.
struct Pset {
    std::map<bitcoin::Xpub, KeySource> xpubs;
    std::uint32_t tx_version = 2;
    std::optional<std::uint32_t> fallback_locktime;
    std::optional<std::uint8_t> tx_modifiable;
    // Liquid's global fields: the blinders' scalar offsets and the modifiable flags of its own.
    std::set<base::ByteArray<32>> scalars;
    std::optional<std::uint8_t> elements_tx_modifiable;

    std::vector<PsetInput> inputs;
    std::vector<PsetOutput> outputs;
    std::vector<PsbtExtraEntry> extras;
    PsbtEntryOrder order;

    friend bool operator==(const Pset&, const Pset&) = default;
};

// The PSET in `bytes`: the magic "pset" 0xff, the global map, one map per input and per output,
// and nothing after. InvalidPset with the reason (and the index of the input or output whose
// map is at fault) for anything the format refuses: other magic bytes, a map that ends early or
// repeats a key, a field of the wrong size or form, a global version other than 2, a missing
// required field, a non-witness UTXO of another transaction than the one spent, an output index
// beyond 30 bits, trailing bytes, and a blind proof that does not hold (see pset_proofs.h).
std::expected<Pset, Error> parse_pset(base::ByteSpan bytes);
// The same from its base64 text.
std::expected<Pset, Error> parse_pset_base64(std::string_view text);

// The PSET's bytes, and their base64 text: each map's entries in the order they were read, new
// ones after the entry they follow by key type.
base::Bytes serialize(const Pset& pset);
std::string to_base64(const Pset& pset);

// The input's issuance as the transaction carries it: commitments in place of explicit amounts
// where both are given, zero nonce and entropy where none is; none when it has no issuance.
std::optional<AssetIssuance> issuance(const PsetInput& input);

// The lock time of the transaction: the largest required height when every input that
// requires one accepts a height, else the largest required time, else the fallback (0 when
// none). InvalidPset when the inputs require both kinds and none accepts both.
std::expected<std::uint32_t, Error> compute_lock_time(const Pset& pset);

// The transaction to be signed: inputs with their issuances, peg-in flags and issuance proofs
// but no signatures; outputs with their commitments (explicit values where there are none), the
// ECDH key as nonce and their proofs. InvalidPset for a PSET that does not describe one (an
// input without its outpoint, an output without its script, value or asset, an index beyond 30
// bits), or the errors of compute_lock_time.
std::expected<Transaction, Error> unsigned_transaction(const Pset& pset);

// The network transaction of a PSET whose inputs are all final: their final scriptSigs and
// witnesses in place of the empty ones. NotFinalized naming the first input that is not.
std::expected<Transaction, Error> extract_transaction(const Pset& pset);

// The output that input `index` spends: its witness UTXO when it carries one, else the output
// of its previous transaction at the outpoint's index when that exists, else none.
std::optional<TxOut> spent_output(const Pset& pset, std::size_t index);

// The genesis block hash recorded in the global map (ELIP-101), in its internal byte order;
// none when the entry is absent or its value is not 32 bytes long.
std::optional<BlockHash> genesis_hash(const Pset& pset);
// Records `hash`, replacing an earlier entry.
void set_genesis_hash(Pset& pset, const BlockHash& hash);

// Drops the input's Liquid entries for its explicit value and asset and their proofs (subtypes
// 0x11 to 0x14 without key data) that sit untyped among its unknown entries: once the typed
// fields are set, those keys would otherwise be written twice.
void remove_raw_explicit_values(PsetInput& input);

// The output of a PSET that pays as `txout` does: explicit fields as explicit ones, commitments
// as commitments, the nonce as the ECDH key and the proofs, and the script.
PsetOutput pset_output(const TxOut& txout);

}  // namespace elements
