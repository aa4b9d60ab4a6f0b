// The standard fields of global, input and output maps (BIP-174, BIP-370, BIP-371), read and
// written for any map type that carries them under the member names of Psbt, PsbtInput and
// PsbtOutput. Liquid's PSETs have the same fields under the same key types beside their own, so
// both formats read and write them here. The spent outputs of inputs (key types 0x00 and 0x01)
// differ between the two chains and are left to each format.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/base/src/expected.h"
#include "platform/bitcoin/src/byte_stream.h"
#include "platform/bitcoin/src/error.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/psbt_fields.h"
#include "platform/bitcoin/src/psbt_map.h"
#include "platform/bitcoin/src/taproot.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/crypto/src/hash.h"

namespace bitcoin {

namespace psbt_global {
// This type and kVersion have no case in read_standard_global_field, which answers false for both
// and so leaves them to its caller.
inline constexpr std::uint64_t kUnsignedTx = 0x00;
inline constexpr std::uint64_t kXpub = 0x01;
// The types from here to kTxModifiable belong to version 2: the reader refuses them under another
// version, and the writer adds them only when `version2` is set.
inline constexpr std::uint64_t kTxVersion = 0x02;
inline constexpr std::uint64_t kFallbackLocktime = 0x03;
inline constexpr std::uint64_t kInputCount = 0x04;
inline constexpr std::uint64_t kOutputCount = 0x05;
inline constexpr std::uint64_t kTxModifiable = 0x06;
inline constexpr std::uint64_t kVersion = 0xfb;
}  // namespace psbt_global

namespace psbt_in {
// read_standard_input_field answers false for this type and the next, and
// write_standard_input_fields does not add them.
inline constexpr std::uint64_t kNonWitnessUtxo = 0x00;
inline constexpr std::uint64_t kWitnessUtxo = 0x01;
inline constexpr std::uint64_t kPartialSig = 0x02;
inline constexpr std::uint64_t kSighashType = 0x03;
inline constexpr std::uint64_t kRedeemScript = 0x04;
inline constexpr std::uint64_t kWitnessScript = 0x05;
inline constexpr std::uint64_t kBip32Derivation = 0x06;
inline constexpr std::uint64_t kFinalScriptSig = 0x07;
inline constexpr std::uint64_t kFinalScriptWitness = 0x08;
inline constexpr std::uint64_t kPorCommitment = 0x09;
inline constexpr std::uint64_t kRipemd160 = 0x0a;
inline constexpr std::uint64_t kSha256 = 0x0b;
inline constexpr std::uint64_t kHash160 = 0x0c;
inline constexpr std::uint64_t kHash256 = 0x0d;
// This type and the four after it, up to the required height lock, are accepted only in version 2,
// where inputs are described by their own maps instead of an unsigned transaction.
inline constexpr std::uint64_t kPreviousTxid = 0x0e;
inline constexpr std::uint64_t kOutputIndex = 0x0f;
inline constexpr std::uint64_t kSequence = 0x10;
inline constexpr std::uint64_t kRequiredTimeLocktime = 0x11;
inline constexpr std::uint64_t kRequiredHeightLocktime = 0x12;
inline constexpr std::uint64_t kTapKeySig = 0x13;
inline constexpr std::uint64_t kTapScriptSig = 0x14;
inline constexpr std::uint64_t kTapLeafScript = 0x15;
inline constexpr std::uint64_t kTapBip32Derivation = 0x16;
inline constexpr std::uint64_t kTapInternalKey = 0x17;
inline constexpr std::uint64_t kTapMerkleRoot = 0x18;
}  // namespace psbt_in

namespace psbt_out {
// Output types are numbered apart from input types: 0x00 is a redeem script here but a spent
// output in an input map. A type therefore has a meaning only together with its kind of map.
inline constexpr std::uint64_t kRedeemScript = 0x00;
inline constexpr std::uint64_t kWitnessScript = 0x01;
inline constexpr std::uint64_t kBip32Derivation = 0x02;
// The amount and the script are accepted only in version 2; in version 0 the unsigned transaction
// holds them.
inline constexpr std::uint64_t kAmount = 0x03;
inline constexpr std::uint64_t kScript = 0x04;
inline constexpr std::uint64_t kTapInternalKey = 0x05;
inline constexpr std::uint64_t kTapTree = 0x06;
inline constexpr std::uint64_t kTapBip32Derivation = 0x07;
}  // namespace psbt_out

// Lock times from this value on are times, below it heights.
inline constexpr std::uint32_t kLocktimeThreshold = 500000000;

// The taproot tree of an output as its leaves depth first; InvalidPsbt when they are malformed
// or do not close into one tree.
std::expected<std::vector<TapTreeLeaf>, Error> read_tap_tree(const PsbtFieldReader& f,
                                                             base::ByteSpan value);
// Writes for each leaf its depth, its leaf version and its length-prefixed script, the layout that
// read_tap_tree expects. The order of `leaves` is kept and not checked here, and it matters, since
// the depths describe a tree only when the leaves come depth first.
base::Bytes encode_tap_tree(const std::vector<TapTreeLeaf>& leaves);

// What the global map of version 2 gives besides the fields kept in the map's struct: the
// transaction version and the numbers of input and output maps, which it must all give.
struct PsbtV2Counts {
    // The members are optional so that a field that was absent differs from one that was given as
    // 0; a count of 0 passes check_v2_counts.
    std::optional<std::uint32_t> tx_version;
    std::optional<std::size_t> input_count;
    std::optional<std::size_t> output_count;
};

// A map count: a CompactSize and nothing else.
std::expected<std::size_t, Error> read_map_count(const PsbtFieldReader& f, const PsbtPair& pair,
                                                 std::string_view field);

// Reads `pair` into `global` (or `counts`) when it is a global extended key or a global field
// of version 2; false, with both unchanged, for any other key type.
template <class Global>
std::expected<bool, Error> read_standard_global_field(const PsbtFieldReader& f,
                                                      const PsbtPair& pair, Global& global,
                                                      PsbtV2Counts& counts) {
    const auto& v = pair.value;
    // Once a case matches, the result is true or an error. False is kept for types without a case,
    // so a known field with bad contents cannot pass for an unknown one.
    switch (pair.key.type) {
        case psbt_global::kXpub: {
            // The extended key is the key data and its origin is the value, which lets one map
            // hold several of them.
            auto xpub = Xpub::decode(pair.key.data);
            if (!xpub) return std::unexpected(f.fail("malformed extended public key"));
            // The origin is parsed before `insert` runs, so a malformed value returns its error
            // with the map unchanged.
            VM_TRY_VOID(f.insert(global.xpubs, *xpub, VM_TRY(f.key_source(v, "extended key"))));
            return true;
        }
        case psbt_global::kTxVersion:
            // The version is checked before the value is looked at, so in a PSBT of version 0 this
            // field is refused for its version, whatever it contains.
            VM_TRY_VOID(f.version_is(2, "the transaction version"));
            counts.tx_version = VM_TRY(f.u32(pair, "transaction version"));
            return true;
        case psbt_global::kFallbackLocktime:
            VM_TRY_VOID(f.version_is(2, "the fallback lock time"));
            global.fallback_locktime = VM_TRY(f.u32(pair, "fallback lock time"));
            return true;
        case psbt_global::kInputCount:
            // read_map_count checks the version and the key data itself, so this case and the next
            // have no checks of their own.
            counts.input_count = VM_TRY(read_map_count(f, pair, "the input count"));
            return true;
        case psbt_global::kOutputCount:
            counts.output_count = VM_TRY(read_map_count(f, pair, "the output count"));
            return true;
        case psbt_global::kTxModifiable:
            VM_TRY_VOID(f.version_is(2, "the modifiable flags"));
            VM_TRY_VOID(f.no_key(pair, "modifiable flags"));
            // The size must be tested before v[0] is read, since the value may be empty. The byte
            // is stored whole, with no bit of it interpreted here.
            if (v.size() != 1)
                return std::unexpected(f.fail("the modifiable flags are not 1 byte"));
            global.tx_modifiable = v[0];
            return true;
        default:
            return false;
    }
}

// The counts that version 2 requires, each present; InvalidPsbt naming the first missing one.
std::expected<void, Error> check_v2_counts(const PsbtFieldReader& f, const PsbtV2Counts& counts);

// Adds the global extended keys of `global` and, for version 2, its transaction fields and the
// counts of its input and output maps.
template <class Global>
void write_standard_global_fields(PsbtPairList& list, const Global& global, bool version2) {
    // The map iterates in key order, which is the order PsbtPairList expects for entries of one
    // type.
    for (const auto& [xpub, source] : global.xpubs) {
        list.add(psbt_global::kXpub, xpub.encode().to_vector(), encode_key_source(source));
    }
    // Version 0 has only the extended keys among these fields, so nothing else is added for it.
    if (!version2) return;
    // Encodes a count as a bare CompactSize, the form read_map_count takes: 3 becomes the byte 03,
    // and 300 becomes fd 2c 01.
    auto compact = [](std::size_t n) {
        ByteWriter o;
        o.compact_size(n);
        return o.take();
    };
    list.add_u32(psbt_global::kTxVersion, global.tx_version);
    // The test is for presence and not for the number, so a fallback lock time of 0 is written and
    // reads back as present.
    if (global.fallback_locktime)
        list.add_u32(psbt_global::kFallbackLocktime, *global.fallback_locktime);
    // The counts are taken from the containers themselves, so they always match the number of
    // inputs and outputs that `global` holds.
    list.add(psbt_global::kInputCount, compact(global.inputs.size()));
    list.add(psbt_global::kOutputCount, compact(global.outputs.size()));
    if (global.tx_modifiable)
        list.add(psbt_global::kTxModifiable, base::Bytes{*global.tx_modifiable});
}

// Reads `pair` into `input` when it is a standard input field other than the spent outputs;
// false, with `input` unchanged, for any other key type.
template <class Input>
std::expected<bool, Error> read_standard_input_field(const PsbtFieldReader& f, const PsbtPair& pair,
                                                     Input& input) {
    const auto& k = pair.key.data;
    const auto& v = pair.value;
    // Fields that can occur several times take their map key from the key data and go through
    // `insert`, which refuses a key already present. The others are assigned to a single member.
    switch (pair.key.type) {
        case psbt_in::kPartialSig: {
            auto key = VM_TRY(f.public_key(k, "partial signature"));
            auto sig = EcdsaSig::parse(v);
            // The parser's own reason is replaced by one that names the field, with the map's name
            // put in front by `fail`.
            if (!sig) return std::unexpected(f.fail("malformed partial signature"));
            VM_TRY_VOID(f.insert(input.partial_sigs, key, *sig));
            return true;
        }
        case psbt_in::kSighashType:
            // The type is stored as declared. Which types are allowed depends on the kind of
            // signature, so ecdsa_message and taproot_message each test it when a digest is made.
            input.sighash_type = VM_TRY(f.u32(pair, "sighash type"));
            return true;
        case psbt_in::kRedeemScript:
            input.redeem_script = VM_TRY(f.script(pair, "redeem script"));
            return true;
        case psbt_in::kWitnessScript:
            input.witness_script = VM_TRY(f.script(pair, "witness script"));
            return true;
        case psbt_in::kBip32Derivation: {
            auto key = VM_TRY(f.public_key(k, "BIP-32 derivation"));
            // The arguments are evaluated first, so an origin that does not parse returns here
            // before the map is touched.
            VM_TRY_VOID(f.insert(input.bip32_derivation, key, VM_TRY(f.key_source(v, "BIP-32"))));
            return true;
        }
        case psbt_in::kFinalScriptSig:
            input.final_script_sig = VM_TRY(f.script(pair, "final scriptSig"));
            return true;
        case psbt_in::kFinalScriptWitness:
            VM_TRY_VOID(f.no_key(pair, "final script witness"));
            // `whole` requires the witness to use up the value exactly; bytes after its last item
            // make the field malformed.
            input.final_script_witness = VM_TRY(f.whole<Witness>(
                v, "final script witness", [](ByteReader& r) { return read_witness(r); }));
            return true;
        case psbt_in::kPorCommitment:
            VM_TRY_VOID(f.no_key(pair, "proof-of-reserves commitment"));
            // The commitment is kept as raw bytes, and an empty value still counts as present.
            input.por_commitment = v;
            return true;
        // In the four preimage fields the key data is the hash and the value is the preimage.
        // `fixed` refuses key data that is not exactly as long as the hash, 20 bytes here and for
        // HASH160, 32 bytes for the other two.
        case psbt_in::kRipemd160:
            VM_TRY_VOID(f.insert(input.ripemd160_preimages,
                                 VM_TRY(f.fixed<crypto::Hash20>(k, "a RIPEMD-160 hash")), v));
            return true;
        case psbt_in::kSha256:
            VM_TRY_VOID(f.insert(input.sha256_preimages,
                                 VM_TRY(f.fixed<crypto::Hash32>(k, "a SHA-256 hash")), v));
            return true;
        case psbt_in::kHash160:
            VM_TRY_VOID(f.insert(input.hash160_preimages,
                                 VM_TRY(f.fixed<crypto::Hash20>(k, "a HASH160 hash")), v));
            return true;
        // HASH256 and SHA-256 hashes have the same length, so only the key type tells them apart;
        // this is why each has its own map.
        case psbt_in::kHash256:
            VM_TRY_VOID(f.insert(input.hash256_preimages,
                                 VM_TRY(f.fixed<crypto::Hash32>(k, "a HASH256 hash")), v));
            return true;
        case psbt_in::kPreviousTxid:
            VM_TRY_VOID(f.version_is(2, "the previous txid"));
            VM_TRY_VOID(f.no_key(pair, "previous txid"));
            // The txid is the value and not the key data, so `fixed` is applied to `v` here,
            // unlike in the preimage fields.
            input.previous_txid = VM_TRY(f.fixed<Txid>(v, "the previous txid"));
            return true;
        case psbt_in::kOutputIndex:
            VM_TRY_VOID(f.version_is(2, "the output index"));
            input.output_index = VM_TRY(f.u32(pair, "output index"));
            return true;
        case psbt_in::kSequence:
            VM_TRY_VOID(f.version_is(2, "the sequence"));
            input.sequence = VM_TRY(f.u32(pair, "sequence"));
            return true;
        case psbt_in::kRequiredTimeLocktime: {
            VM_TRY_VOID(f.version_is(2, "the required time lock"));
            const auto t = VM_TRY(f.u32(pair, "required time lock"));
            // A smaller number would mean a block height when used as a transaction's lock time.
            // 499999999 is refused and 500000000 is the least value accepted.
            if (t < kLocktimeThreshold)
                return std::unexpected(f.fail("a required time lock below 500000000"));
            input.required_time_locktime = t;
            return true;
        }
        case psbt_in::kRequiredHeightLocktime: {
            VM_TRY_VOID(f.version_is(2, "the required height lock"));
            const auto h = VM_TRY(f.u32(pair, "required height lock"));
            // The bounds are the reverse of the time lock's: 1 and 499999999 are accepted, while 0
            // and 500000000 are refused, the latter because it would count as a time.
            if (h == 0 || h >= kLocktimeThreshold) {
                return std::unexpected(f.fail("a required height lock outside 1 to 499999999"));
            }
            input.required_height_locktime = h;
            return true;
        }
        case psbt_in::kTapKeySig:
            VM_TRY_VOID(f.no_key(pair, "taproot key signature"));
            input.tap_key_sig = VM_TRY(f.schnorr(v, "the taproot key signature"));
            return true;
        case psbt_in::kTapScriptSig: {
            // The key data is a 32-byte x-only key followed by a 32-byte leaf hash. The size must
            // be checked first, because the slices below assume 64 bytes.
            if (k.size() != 64)
                return std::unexpected(f.fail("the taproot script signature key is not 64 bytes"));
            auto key =
                VM_TRY(f.x_only(base::ByteSpan(k).first(32), "the taproot script signature key"));
            // The result is dereferenced without a test because the check above leaves exactly 32
            // bytes for the leaf hash.
            auto leaf = *TapLeafHash::from_span<TapLeafHash>(base::ByteSpan(k).subspan(32));
            // The entry is filed under key and leaf together, so one key can have a signature for
            // each of several leaves.
            VM_TRY_VOID(f.insert(input.tap_script_sigs, std::pair{key, leaf},
                                 VM_TRY(f.schnorr(v, "the taproot script signature"))));
            return true;
        }
        case psbt_in::kTapLeafScript: {
            // The control block is the key data, so the same script may be listed again under
            // another control block.
            auto block = ControlBlock::parse(k);
            if (!block) return std::unexpected(f.fail("malformed control block"));
            // This must come before the next line, where `v.end() - 1` and `v.back()` need at
            // least one byte.
            if (v.empty()) return std::unexpected(f.fail("a leaf script without its leaf version"));
            // The last byte is the leaf version and all before it the script: the value 51 c0
            // gives the script 51 with version 0xc0. A value of one byte gives an empty script.
            LeafScript leaf{Script(base::Bytes(v.begin(), v.end() - 1)), v.back()};
            VM_TRY_VOID(f.insert(input.tap_scripts, std::move(*block), std::move(leaf)));
            return true;
        }
        case psbt_in::kTapBip32Derivation: {
            // Taproot derivations are filed under the x-only key, while the BIP-32 derivations
            // above use a PublicKey, so the two kinds stay in separate maps.
            auto key = VM_TRY(f.x_only(k, "the taproot derivation key"));
            VM_TRY_VOID(f.insert(input.tap_key_origins, key, VM_TRY(f.tap_key_origin(v))));
            return true;
        }
        case psbt_in::kTapInternalKey:
            VM_TRY_VOID(f.no_key(pair, "taproot internal key"));
            // Here the key is the value and the key data must be empty, the opposite of the
            // derivation entry above.
            input.tap_internal_key = VM_TRY(f.x_only(v, "the taproot internal key"));
            return true;
        case psbt_in::kTapMerkleRoot:
            VM_TRY_VOID(f.no_key(pair, "taproot merkle root"));
            input.tap_merkle_root = VM_TRY(f.fixed<TapNodeHash>(v, "the taproot merkle root"));
            return true;
        // Nothing has been assigned on this path, so the caller can still treat the pair as a
        // field of its own or as an extra entry.
        default:
            return false;
    }
}

// Adds the standard input fields of `input` other than the spent outputs.
template <class Input>
void write_standard_input_fields(PsbtPairList& list, const Input& input) {
    auto hash_key = [](const auto& h) { return h.to_vector(); };
    // Adds one pair for each entry of a map whose values are already raw bytes, which holds for
    // the four preimage maps. Maps with structured values are written by loops of their own.
    auto add_map = [&](std::uint64_t type, const auto& map, auto encode_key) {
        for (const auto& [key, value] : map) list.add(type, encode_key(key), value);
    };
    auto x_only = [](const secp::XOnlyPublicKey& key) { return key.serialize().to_vector(); };
    // From here down the fields are added in rising order of key type, and the entries of one type
    // in the order of their map, which agrees with the canonical order. A new field should be
    // added at the place of its type.
    for (const auto& [key, sig] : input.partial_sigs)
        list.add(psbt_in::kPartialSig, key.serialize(), sig.serialize());
    // Only a declared type is written; the SIGHASH_ALL or default type that the message functions
    // fall back on does not appear in the map.
    if (input.sighash_type) list.add_u32(psbt_in::kSighashType, *input.sighash_type);
    if (input.redeem_script) list.add(psbt_in::kRedeemScript, input.redeem_script->bytes);
    if (input.witness_script) list.add(psbt_in::kWitnessScript, input.witness_script->bytes);
    for (const auto& [key, source] : input.bip32_derivation) {
        list.add(psbt_in::kBip32Derivation, key.serialize(), encode_key_source(source));
    }
    if (input.final_script_sig) list.add(psbt_in::kFinalScriptSig, input.final_script_sig->bytes);
    // An empty witness that is present is still written, so it stays distinct from an absent one.
    if (input.final_script_witness) {
        ByteWriter o;
        write_witness(o, *input.final_script_witness);
        list.add(psbt_in::kFinalScriptWitness, o.take());
    }
    if (input.por_commitment) list.add(psbt_in::kPorCommitment, *input.por_commitment);
    add_map(psbt_in::kRipemd160, input.ripemd160_preimages, hash_key);
    add_map(psbt_in::kSha256, input.sha256_preimages, hash_key);
    add_map(psbt_in::kHash160, input.hash160_preimages, hash_key);
    add_map(psbt_in::kHash256, input.hash256_preimages, hash_key);
    // The fields of version 2 are written whenever they are present, with no look at the version.
    // An input of a version 0 PSBT must leave them unset, or read_standard_input_field will refuse
    // the result.
    if (input.previous_txid) list.add(psbt_in::kPreviousTxid, input.previous_txid->to_vector());
    if (input.output_index) list.add_u32(psbt_in::kOutputIndex, *input.output_index);
    if (input.sequence) list.add_u32(psbt_in::kSequence, *input.sequence);
    if (input.required_time_locktime)
        list.add_u32(psbt_in::kRequiredTimeLocktime, *input.required_time_locktime);
    // Both required lock times may be present at once, and each is written under its own type.
    if (input.required_height_locktime) {
        list.add_u32(psbt_in::kRequiredHeightLocktime, *input.required_height_locktime);
    }
    if (input.tap_key_sig) list.add(psbt_in::kTapKeySig, input.tap_key_sig->serialize());
    for (const auto& [key, sig] : input.tap_script_sigs) {
        // The x-only key comes first and the leaf hash after it, the 64 bytes that the reader
        // splits at offset 32.
        base::Bytes k = x_only(key.first);
        base::append(k, key.second.span());
        list.add(psbt_in::kTapScriptSig, std::move(k), sig.serialize());
    }
    for (const auto& [block, leaf] : input.tap_scripts) {
        // The script is copied because the leaf version is appended to it and `input` must stay as
        // it is. For the script 51 and version 0xc0 the value is 51 c0.
        base::Bytes v = leaf.script.bytes;
        v.push_back(leaf.leaf_version);
        list.add(psbt_in::kTapLeafScript, block.serialize(), std::move(v));
    }
    for (const auto& [key, origin] : input.tap_key_origins) {
        // The key data is the bare x-only key; the leaf hashes and the key source both go into the
        // value.
        list.add(psbt_in::kTapBip32Derivation, x_only(key), encode_tap_key_origin(origin));
    }
    if (input.tap_internal_key) list.add(psbt_in::kTapInternalKey, x_only(*input.tap_internal_key));
    if (input.tap_merkle_root)
        list.add(psbt_in::kTapMerkleRoot, input.tap_merkle_root->to_vector());
}

// Reads `pair` into `output` when it is a standard output field; false, with `output`
// unchanged, for any other key type.
template <class Output>
std::expected<bool, Error> read_standard_output_field(const PsbtFieldReader& f,
                                                      const PsbtPair& pair, Output& output) {
    const auto& k = pair.key.data;
    const auto& v = pair.value;
    // As for inputs, a matching case ends in true or an error, and false means only that the type
    // has no case here.
    switch (pair.key.type) {
        case psbt_out::kRedeemScript:
            output.redeem_script = VM_TRY(f.script(pair, "redeem script"));
            return true;
        case psbt_out::kWitnessScript:
            output.witness_script = VM_TRY(f.script(pair, "witness script"));
            return true;
        case psbt_out::kBip32Derivation: {
            auto key = VM_TRY(f.public_key(k, "BIP-32 derivation"));
            // The derivation has the same form as in an input map and differs only in its key
            // type, 0x02 here and 0x06 there.
            VM_TRY_VOID(f.insert(output.bip32_derivation, key, VM_TRY(f.key_source(v, "BIP-32"))));
            return true;
        }
        case psbt_out::kAmount:
            // The version is tested first, so an amount in a version 0 output is an error and does
            // not compete with the one in the unsigned transaction.
            VM_TRY_VOID(f.version_is(2, "the amount"));
            output.amount = VM_TRY(f.u64(pair, "amount"));
            return true;
        case psbt_out::kScript:
            VM_TRY_VOID(f.version_is(2, "the script"));
            output.script = VM_TRY(f.script(pair, "script"));
            return true;
        case psbt_out::kTapInternalKey:
            VM_TRY_VOID(f.no_key(pair, "taproot internal key"));
            output.tap_internal_key = VM_TRY(f.x_only(v, "the taproot internal key"));
            return true;
        case psbt_out::kTapTree:
            VM_TRY_VOID(f.no_key(pair, "taproot tree"));
            // read_tap_tree has already checked that the leaves form one tree, so a tree that
            // reaches `output` by this path can be built again from its leaves.
            output.tap_tree = VM_TRY(read_tap_tree(f, v));
            return true;
        case psbt_out::kTapBip32Derivation: {
            auto key = VM_TRY(f.x_only(k, "the taproot derivation key"));
            // `insert` fails on a key that is already filed, so a second origin cannot replace the
            // first.
            VM_TRY_VOID(f.insert(output.tap_key_origins, key, VM_TRY(f.tap_key_origin(v))));
            return true;
        }
        default:
            return false;
    }
}

// Adds the standard output fields of `output`.
template <class Output>
void write_standard_output_fields(PsbtPairList& list, const Output& output) {
    // The fields follow in rising order of key type, as for inputs, and absent ones add nothing.
    if (output.redeem_script) list.add(psbt_out::kRedeemScript, output.redeem_script->bytes);
    if (output.witness_script) list.add(psbt_out::kWitnessScript, output.witness_script->bytes);
    for (const auto& [key, source] : output.bip32_derivation) {
        list.add(psbt_out::kBip32Derivation, key.serialize(), encode_key_source(source));
    }
    // An amount of 0 is written like any other, since the test is for presence. As with the script
    // after it, version 0 outputs must leave it unset to be readable again.
    if (output.amount) list.add_u64(psbt_out::kAmount, *output.amount);
    if (output.script) list.add(psbt_out::kScript, output.script->bytes);
    if (output.tap_internal_key) {
        list.add(psbt_out::kTapInternalKey, output.tap_internal_key->serialize().to_vector());
    }
    // The leaves are encoded as they stand, without a check that they form a tree. A caller that
    // sets them by hand must keep them depth first and complete, or read_tap_tree will refuse the
    // written field.
    if (output.tap_tree) list.add(psbt_out::kTapTree, encode_tap_tree(*output.tap_tree));
    for (const auto& [key, origin] : output.tap_key_origins) {
        list.add(psbt_out::kTapBip32Derivation, key.serialize().to_vector(),
                 encode_tap_key_origin(origin));
    }
}

}  // namespace bitcoin
