/*
 * Converts a PSET between its bytes and the Pset structure, and a Pset into a transaction. Parsing
 * checks the magic, then reads the global map first, because it gives the numbers of input and
 * output maps that follow, and ends with the checks over whole maps and the blinding proofs. A key
 * that a map does not handle directly is tried as Liquid's, then as a standard field, and is
 * otherwise kept as an extra. The entry order of each map is noted on reading and handed to the
 * writer. unsigned_transaction builds the transaction from the fields, and extract_transaction
 * adds the final scripts to it.
 */
#include "platform/elements/src/pset.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "platform/base/src/expected.h"
#include "platform/bitcoin/src/byte_stream.h"
#include "platform/bitcoin/src/psbt.h"
#include "platform/bitcoin/src/psbt_standard_fields.h"
#include "platform/codec/src/base64.h"
#include "platform/elements/src/pset_proofs.h"

namespace elements {
namespace {

using bitcoin::ByteReader;
using bitcoin::ByteWriter;
using bitcoin::ProprietaryKey;
using bitcoin::PsbtFieldReader;
using bitcoin::PsbtPair;
using bitcoin::PsbtPairList;
namespace psbt_global = bitcoin::psbt_global;
namespace psbt_in = bitcoin::psbt_in;

constexpr std::array<std::uint8_t, 5> kMagic{'p', 's', 'e', 't', 0xff};
// Known only so that a Bitcoin PSBT gets its own error text; it is refused like any other foreign
// input.
constexpr std::array<std::uint8_t, 5> kBitcoinMagic{'p', 's', 'b', 't', 0xff};
// Every map of a PSET is read by the rules of version 2.
constexpr std::uint32_t kVersion = 2;

// The index is the position of the input or output at fault, and stays empty for an error that
// belongs to no single one.
Error invalid(std::string text, std::optional<std::size_t> index = std::nullopt) {
    return Error(Error::Kind::InvalidPset, std::move(text), index);
}

// A view of the constant, not a copy; liquid_key makes the copy where a key has to own its bytes.
base::ByteSpan identifier() {
    return {reinterpret_cast<const std::uint8_t*>(kPsetIdentifier.data()), kPsetIdentifier.size()};
}

// The key data of Liquid's field of `subtype`.
base::Bytes liquid_key(std::uint64_t subtype, base::ByteSpan key = {}) {
    // With the default empty key this gives the form that LiquidFieldReader::no_key accepts. The
    // scalar entries are the ones here that are written with key data.
    return ProprietaryKey{base::Bytes(identifier().begin(), identifier().end()), subtype,
                          base::Bytes(key.begin(), key.end())}
        .encode();
}

// Liquid's key of `pair`, when it is one.
std::optional<ProprietaryKey> liquid_key_of(const PsbtPair& pair) {
    // The type alone does not decide, because proprietary fields of other identifiers share it.
    // Those, and keys that do not decode, give nothing, so the callers pass them on to the
    // standard reader and then to the extras.
    if (pair.key.type != bitcoin::kPsbtProprietaryType) return std::nullopt;
    auto key = ProprietaryKey::decode(pair.key.data);
    if (!key || !std::ranges::equal(key->identifier, identifier())) return std::nullopt;
    return std::move(*key);
}

// Reads the values of Liquid's fields, naming the field in every error.
class LiquidFieldReader {
public:
    // Keeps references to f and key and a view of value, so all three must outlive the reader. The
    // functions below meet this by holding them as parameters or locals of the same call.
    LiquidFieldReader(const PsbtFieldReader& f, const ProprietaryKey& key, base::ByteSpan value)
        : f_(f), key_(key), value_(value) {}

    using Result = std::expected<void, bitcoin::Error>;

    // Refuses key data after the subtype. The writer emits these fields with an empty key, so
    // accepted key data would be lost on rewriting, and two entries that differ only in it would
    // compete for one field.
    Result no_key(std::string_view field) const {
        if (key_.key.empty()) return {};
        return std::unexpected(f_.fail(fmt::format("{} key has key data", field)));
    }
    std::expected<std::uint64_t, bitcoin::Error> u64(std::string_view field) const {
        VM_TRY_VOID(no_key(field));
        // The exact size is settled first, so the read cannot run short and its result can be
        // dereferenced without a test. Values of 7 or 9 bytes are both refused.
        if (value_.size() != 8) return std::unexpected(wrong_size(field, 8));
        ByteReader r(value_);
        return *r.u64();
    }
    std::expected<std::uint32_t, bitcoin::Error> u32(std::string_view field) const {
        VM_TRY_VOID(no_key(field));
        if (value_.size() != 4) return std::unexpected(wrong_size(field, 4));
        ByteReader r(value_);
        return *r.u32();
    }
    std::expected<std::uint8_t, bitcoin::Error> u8(std::string_view field) const {
        VM_TRY_VOID(no_key(field));
        if (value_.size() != 1) return std::unexpected(wrong_size(field, 1));
        return value_[0];
    }
    std::expected<base::Bytes, bitcoin::Error> bytes(std::string_view field) const {
        VM_TRY_VOID(no_key(field));
        // Any length passes, zero included. An empty value therefore yields a field that is set
        // but empty, which is written again, unlike an absent one.
        return base::Bytes(value_.begin(), value_.end());
    }
    template <class T>
    std::expected<T, bitcoin::Error> fixed(std::string_view field) const {
        VM_TRY_VOID(no_key(field));
        // A value of the wrong length gives no result here: for a 32-byte type, both 31 and 33
        // bytes end in the size error.
        auto value = T::template from_span<T>(value_);
        if (!value) return std::unexpected(wrong_size(field, T::kSize));
        return *value;
    }
    // A commitment of the kind `read` reads, with its own first byte.
    template <class Commitment, class Read>
    std::expected<Commitment, bitcoin::Error> commitment(std::string_view field, Read read) const {
        VM_TRY_VOID(no_key(field));
        ByteReader r(value_);
        auto parsed = read(r);
        // The read functions also accept the null and the explicit form, so the last test is what
        // limits the field to a commitment. The test for an empty reader refuses bytes after the
        // 33rd.
        if (!parsed || !r.empty() || !parsed->commitment()) {
            return std::unexpected(f_.fail(fmt::format("{} is not a commitment", field)));
        }
        return *parsed->commitment();
    }
    std::expected<ValueCommitment, bitcoin::Error> value_commitment(std::string_view field) const {
        return commitment<ValueCommitment>(field, read_confidential_value);
    }
    std::expected<secp::PublicKey, bitcoin::Error> compressed_key(std::string_view field) const {
        VM_TRY_VOID(no_key(field));
        auto key = secp::PublicKey::parse(value_);
        // The length is tested apart from the parse, so that only the 33-byte form passes,
        // whatever other encodings the parser takes.
        if (value_.size() != 33 || !key) {
            return std::unexpected(
                f_.fail(fmt::format("{} is not a compressed public key", field)));
        }
        return *key;
    }
    std::expected<Witness, bitcoin::Error> witness(std::string_view field) const {
        VM_TRY_VOID(no_key(field));
        return f_.whole<Witness>(value_, field,
                                 [](ByteReader& r) { return bitcoin::read_witness(r); });
    }

private:
    bitcoin::Error wrong_size(std::string_view field, std::size_t size) const {
        return f_.fail(fmt::format("{} is not {} bytes", field, size));
    }

    const PsbtFieldReader& f_;
    const ProprietaryKey& key_;
    base::ByteSpan value_;
};

// Liquid's input fields; false for a key of none of them.
std::expected<bool, bitcoin::Error> read_liquid_input_field(const PsbtFieldReader& f,
                                                            const PsbtPair& pair,
                                                            PsetInput& input) {
    const auto key = liquid_key_of(pair);
    if (!key) return false;
    // The macro VM_TRY in the cases below leaves the function with the field's error, so a member
    // of input is assigned only from a value that decoded in full.
    const LiquidFieldReader r(f, *key, pair.value);
    switch (key->subtype) {
        case pset_in::kIssuanceValue:
            input.issuance_value = VM_TRY(r.u64("the issuance value"));
            return true;
        case pset_in::kIssuanceValueCommitment:
            input.issuance_value_commitment =
                VM_TRY(r.value_commitment("the issuance value commitment"));
            return true;
        case pset_in::kIssuanceValueRangeProof:
            input.issuance_value_range_proof = VM_TRY(r.bytes("the issuance value range proof"));
            return true;
        case pset_in::kIssuanceKeysRangeProof:
            input.issuance_keys_range_proof = VM_TRY(r.bytes("the issuance keys range proof"));
            return true;
        case pset_in::kPeginTx: {
            // The reader has no method for a transaction, so the key test is made by hand. A
            // peg-in spends from the Bitcoin chain, hence the parser of the Bitcoin layer; the
            // non-witness UTXO in read_input goes through Liquid's own parser instead.
            VM_TRY_VOID(r.no_key("the peg-in transaction"));
            auto tx = bitcoin::parse_transaction(pair.value);
            if (!tx) return std::unexpected(f.fail("malformed peg-in transaction"));
            input.pegin_tx = std::move(*tx);
            return true;
        }
        case pset_in::kPeginTxoutProof:
            input.pegin_txout_proof = VM_TRY(r.bytes("the peg-in proof"));
            return true;
        case pset_in::kPeginGenesisHash:
            input.pegin_genesis_hash = VM_TRY(r.fixed<BlockHash>("the peg-in genesis hash"));
            return true;
        case pset_in::kPeginClaimScript:
            input.pegin_claim_script = Script(VM_TRY(r.bytes("the peg-in claim script")));
            return true;
        case pset_in::kPeginValue:
            input.pegin_value = VM_TRY(r.u64("the peg-in value"));
            return true;
        case pset_in::kPeginWitness:
            input.pegin_witness = VM_TRY(r.witness("the peg-in witness"));
            return true;
        case pset_in::kIssuanceInflationKeys:
            input.issuance_inflation_keys = VM_TRY(r.u64("the issuance inflation keys"));
            return true;
        case pset_in::kIssuanceInflationKeysCommitment:
            input.issuance_inflation_keys_commitment =
                VM_TRY(r.value_commitment("the issuance inflation keys commitment"));
            return true;
        case pset_in::kIssuanceBlindingNonce:
            input.issuance_blinding_nonce =
                VM_TRY(r.fixed<base::ByteArray<32>>("the issuance blinding nonce"));
            return true;
        case pset_in::kIssuanceAssetEntropy:
            input.issuance_asset_entropy =
                VM_TRY(r.fixed<base::ByteArray<32>>("the issuance asset entropy"));
            return true;
        case pset_in::kUtxoRangeProof:
            input.utxo_range_proof = VM_TRY(r.bytes("the UTXO range proof"));
            return true;
        case pset_in::kIssuanceBlindValueProof:
            input.issuance_blind_value_proof = VM_TRY(r.bytes("the issuance blind value proof"));
            return true;
        case pset_in::kIssuanceBlindInflationKeysProof:
            input.issuance_blind_inflation_keys_proof =
                VM_TRY(r.bytes("the issuance blind inflation keys proof"));
            return true;
        case pset_in::kExplicitValue:
            input.explicit_value = VM_TRY(r.u64("the explicit value"));
            return true;
        case pset_in::kValueProof:
            input.value_proof = VM_TRY(r.bytes("the value proof"));
            return true;
        case pset_in::kExplicitAsset:
            input.explicit_asset = VM_TRY(r.fixed<AssetId>("the explicit asset"));
            return true;
        case pset_in::kAssetProof:
            input.asset_proof = VM_TRY(r.bytes("the asset proof"));
            return true;
        case pset_in::kBlindedIssuance:
            // The byte is kept whole and not reduced to true or false, so a flag of 2 is written
            // back as 2.
            input.blinded_issuance = VM_TRY(r.u8("the blinded issuance flag"));
            return true;
        // An unknown Liquid subtype is no error. False hands the pair to the next reader, and if
        // that does not take it either, it is kept among the extras and written back.
        default:
            return false;
    }
}

// The counterpart of read_liquid_input_field for outputs, with the same three results: true when
// the pair was used, false when another reader should try it, and an error when a known field is
// malformed.
std::expected<bool, bitcoin::Error> read_liquid_output_field(const PsbtFieldReader& f,
                                                             const PsbtPair& pair,
                                                             PsetOutput& output) {
    const auto key = liquid_key_of(pair);
    if (!key) return false;
    const LiquidFieldReader r(f, *key, pair.value);
    switch (key->subtype) {
        case pset_out::kValueCommitment:
            output.value_commitment = VM_TRY(r.value_commitment("the value commitment"));
            return true;
        case pset_out::kAsset:
            output.asset = VM_TRY(r.fixed<AssetId>("the asset"));
            return true;
        case pset_out::kAssetCommitment:
            // The asset reader insists on a first byte of 0x0a or 0x0b, while value_commitment
            // insists on 0x08 or 0x09, so an asset commitment and a value commitment cannot stand
            // in each other's field.
            output.asset_commitment = VM_TRY(
                r.commitment<AssetCommitment>("the asset commitment", read_confidential_asset));
            return true;
        case pset_out::kValueRangeProof:
            output.value_range_proof = VM_TRY(r.bytes("the value range proof"));
            return true;
        case pset_out::kAssetSurjectionProof:
            output.asset_surjection_proof = VM_TRY(r.bytes("the asset surjection proof"));
            return true;
        case pset_out::kBlindingKey:
            output.blinding_key = VM_TRY(r.compressed_key("the blinding key"));
            return true;
        case pset_out::kEcdhKey:
            output.ecdh_key = VM_TRY(r.compressed_key("the ECDH key"));
            return true;
        case pset_out::kBlinderIndex:
            output.blinder_index = VM_TRY(r.u32("the blinder index"));
            return true;
        case pset_out::kBlindValueProof:
            output.blind_value_proof = VM_TRY(r.bytes("the blind value proof"));
            return true;
        case pset_out::kBlindAssetProof:
            output.blind_asset_proof = VM_TRY(r.bytes("the blind asset proof"));
            return true;
        default:
            return false;
    }
}

std::expected<bool, bitcoin::Error> read_liquid_global_field(const PsbtFieldReader& f,
                                                             const PsbtPair& pair, Pset& pset) {
    const auto key = liquid_key_of(pair);
    if (!key) return false;
    const LiquidFieldReader r(f, *key, pair.value);
    switch (key->subtype) {
        case pset_global::kScalar: {
            // A scalar is carried in the key and not in the value, which lets several of them
            // stand in one map under distinct keys. Hence the key data must be exactly 32 bytes
            // and the value empty.
            auto scalar = base::ByteArray<32>::from_span(key->key);
            if (!scalar) return std::unexpected(f.fail("a scalar key is not 32 bytes"));
            if (!pair.value.empty()) return std::unexpected(f.fail("a scalar entry has a value"));
            pset.scalars.insert(*scalar);
            return true;
        }
        case pset_global::kTxModifiable:
            pset.elements_tx_modifiable = VM_TRY(r.u8("the Liquid modifiable flags"));
            return true;
        // The genesis hash has no case of its own, so its entry ends up among the extras. That is
        // where genesis_hash and set_genesis_hash look for it.
        default:
            return false;
    }
}

// Fills one input from its map. The pairs are taken by value because those that no reader knows
// are moved into the extras. Whether the required fields are there is left to check_maps.
std::expected<void, bitcoin::Error> read_input(const PsbtFieldReader& f,
                                               std::vector<PsbtPair> pairs, PsetInput& input) {
    // The order has to be noted before the loop, which may move pairs out of the vector.
    input.order = bitcoin::entry_order(pairs);
    for (auto& pair : pairs) {
        const auto& v = pair.value;
        switch (pair.key.type) {
            case psbt_in::kNonWitnessUtxo: {
                VM_TRY_VOID(f.no_key(pair, "non-witness UTXO"));
                auto tx = parse_transaction(v);
                if (!tx) return std::unexpected(f.fail("malformed non-witness UTXO"));
                input.non_witness_utxo = std::move(*tx);
                break;
            }
            case psbt_in::kWitnessUtxo: {
                VM_TRY_VOID(f.no_key(pair, "witness UTXO"));
                ByteReader r(v);
                // The output must fill the value exactly; anything left in the reader makes the
                // field malformed.
                auto out = elements::read_txout(r);
                if (!out || !r.empty()) return std::unexpected(f.fail("malformed witness UTXO"));
                input.witness_utxo = std::move(*out);
                break;
            }
            // Zero is accepted as no requirement; other values follow BIP-370.
            case psbt_in::kRequiredTimeLocktime: {
                const auto t = VM_TRY(f.u32(pair, "required time lock"));
                // 0 passes, 499999999 is refused and 500000000 is the lowest real time. Zero is
                // stored as it was read, and compute_lock_time later treats it as absent.
                if (t != 0 && t < bitcoin::kLocktimeThreshold)
                    return std::unexpected(f.fail("a required time lock below 500000000"));
                input.required_time_locktime = t;
                break;
            }
            case psbt_in::kRequiredHeightLocktime: {
                const auto h = VM_TRY(f.u32(pair, "required height lock"));
                // Heights lie below the threshold, so 499999999 is the highest one accepted, and
                // zero needs no case of its own.
                if (h >= bitcoin::kLocktimeThreshold)
                    return std::unexpected(f.fail("a required height lock of 500000000 or more"));
                input.required_height_locktime = h;
                break;
            }
            default:
                // The readers only look at the pair and say whether they used it. It may be moved
                // only in the last step, after both have declined it.
                if (VM_TRY(read_liquid_input_field(f, pair, input))) break;
                if (VM_TRY(bitcoin::read_standard_input_field(f, pair, input))) break;
                VM_TRY_VOID(f.keep_extra(std::move(pair), input.extras));
        }
    }
    return {};
}

// Works as the default branch of read_input does: Liquid's reader, the standard one, then the
// extras. The script, amount and asset that an output needs are not demanded here but in
// check_maps.
std::expected<void, bitcoin::Error> read_output(const PsbtFieldReader& f,
                                                std::vector<PsbtPair> pairs, PsetOutput& output) {
    output.order = bitcoin::entry_order(pairs);
    for (auto& pair : pairs) {
        if (VM_TRY(read_liquid_output_field(f, pair, output))) continue;
        if (VM_TRY(bitcoin::read_standard_output_field(f, pair, output))) continue;
        VM_TRY_VOID(f.keep_extra(std::move(pair), output.extras));
    }
    return {};
}

// The numbers of maps after the global one. The maps themselves do not say what they are, so the
// counts tell them apart: with 2 inputs and 1 output, the next two maps are inputs and the third
// is the output.
struct MapCounts {
    std::size_t inputs = 0;
    std::size_t outputs = 0;
};

// Fills the global part of pset and returns the map counts instead of storing them, since the
// sizes of the input and output vectors express them once parsing is done.
std::expected<MapCounts, bitcoin::Error> read_global(std::vector<PsbtPair> pairs, Pset& pset) {
    const PsbtFieldReader f("global", kVersion);
    pset.order = bitcoin::entry_order(pairs);
    bitcoin::PsbtV2Counts counts;
    std::optional<std::uint32_t> version;
    for (auto& pair : pairs) {
        switch (pair.key.type) {
            // In version 2 the transaction is spread over separate fields, so a whole one would be
            // a second source for the same data. It is refused at once and does not reach the
            // extras.
            case psbt_global::kUnsignedTx:
                return std::unexpected(f.fail("a PSET carries no unsigned transaction"));
            case psbt_global::kVersion:
                version = VM_TRY(f.u32(pair, "version"));
                break;
            default:
                if (VM_TRY(read_liquid_global_field(f, pair, pset))) break;
                if (VM_TRY(bitcoin::read_standard_global_field(f, pair, pset, counts))) break;
                VM_TRY_VOID(f.keep_extra(std::move(pair), pset.extras));
        }
    }
    // Tested after the loop because the entries may come in any order. An error in another global
    // field can therefore be reported before a missing or unsupported version.
    if (!version) return std::unexpected(f.fail("no version"));
    if (*version != kVersion) {
        return std::unexpected(f.fail(fmt::format("unsupported PSET version {}", *version)));
    }
    // Must come before the dereferences below, which need the transaction version and both counts
    // to be present.
    VM_TRY_VOID(bitcoin::check_v2_counts(f, counts));
    pset.tx_version = *counts.tx_version;
    return MapCounts{*counts.input_count, *counts.output_count};
}

std::string input_name(std::size_t index) {
    return fmt::format("input {}", index);
}

std::string output_name(std::size_t index) {
    return fmt::format("output {}", index);
}

// The checks that span a map: the fields every PSET input and output must have, and previous
// transactions that are the ones the inputs spend.
std::expected<void, Error> check_maps(const Pset& pset) {
    for (std::size_t i = 0; i < pset.inputs.size(); ++i) {
        const auto& input = pset.inputs[i];
        // The position goes into the error twice: in the text for people, and as the index for
        // calling code.
        auto fail = [&](std::string_view what) {
            return std::unexpected(invalid(fmt::format("{}: {}", input_name(i), what), i));
        };
        if (!input.previous_txid) return fail("no previous txid");
        if (!input.output_index) return fail("no output index");
        // In a serialised Elements input the two top bits of the index flag an issuance and a
        // peg-in, so an index has to fit in the lower 30 bits: 0x3fffffff is the largest.
        if (*input.output_index > kOutPointIndexMask) return fail("an output index beyond 30 bits");
        if (input.non_witness_utxo) {
            // Hashing the supplied transaction ties it to the input. Without this, spent_output
            // could return the amount and script of an unrelated transaction.
            if (txid(*input.non_witness_utxo) != *input.previous_txid) {
                return fail("the non-witness UTXO is not the spent transaction");
            }
            // A transaction with two outputs allows the indexes 0 and 1; an index of 2 is refused
            // here.
            if (*input.output_index >= input.non_witness_utxo->outputs.size()) {
                return fail("the non-witness UTXO has no output at the spent index");
            }
        }
    }
    for (std::size_t i = 0; i < pset.outputs.size(); ++i) {
        const auto& output = pset.outputs[i];
        auto fail = [&](std::string_view what) {
            return std::unexpected(invalid(fmt::format("{}: {}", output_name(i), what), i));
        };
        if (!output.script) return fail("no script");
        // Either form is enough, and both may be present, as when an output keeps its explicit
        // amount beside the commitment. The transaction then takes the commitment.
        if (!output.amount && !output.value_commitment) return fail("no amount");
        if (!output.asset && !output.asset_commitment) return fail("no asset");
    }
    return {};
}

void add_liquid(PsbtPairList& list, std::uint64_t subtype, base::Bytes value) {
    list.add(bitcoin::kPsbtProprietaryType, liquid_key(subtype), std::move(value));
}

// Small values take eight bytes too, which is the one size that LiquidFieldReader::u64 accepts.
void add_liquid_u64(PsbtPairList& list, std::uint64_t subtype, std::uint64_t value) {
    ByteWriter w;
    w.u64(value);
    add_liquid(list, subtype, w.take());
}

// Adds Liquid's field of `subtype` when `field` is set, written by `encode`.
template <class T, class Encode>
void add_liquid_if(PsbtPairList& list, std::uint64_t subtype, const std::optional<T>& field,
                   Encode encode) {
    if (field) add_liquid(list, subtype, encode(*field));
}

// Encoders for add_liquid_if. Each must produce bytes that the matching LiquidFieldReader method
// takes back, or a written PSET would not parse again.
const auto kRaw = [](const base::Bytes& bytes) { return bytes; };
const auto kArray = [](const auto& array) { return array.to_vector(); };
// Serialises to the 33-byte compressed form that compressed_key demands on reading.
const auto kKey = [](const secp::PublicKey& key) { return key.serialize().to_vector(); };
const auto kWitness = [](const Witness& witness) {
    ByteWriter w;
    bitcoin::write_witness(w, witness);
    return w.take();
};

// Gathers the fields that are set and passes them on together with the order noted by read_input.
// A field that read_liquid_input_field stores but that is not added here would vanish on
// rewriting, since a recognised pair is not kept among the extras. A new field therefore needs
// both places.
void write_input(ByteWriter& w, const PsetInput& input) {
    PsbtPairList list;
    if (input.non_witness_utxo) {
        list.add(psbt_in::kNonWitnessUtxo, elements::serialize(*input.non_witness_utxo));
    }
    if (input.witness_utxo) {
        ByteWriter o;
        write_txout(o, *input.witness_utxo);
        list.add(psbt_in::kWitnessUtxo, o.take());
    }
    bitcoin::write_standard_input_fields(list, input);
    if (input.issuance_value) add_liquid_u64(list, pset_in::kIssuanceValue, *input.issuance_value);
    add_liquid_if(list, pset_in::kIssuanceValueCommitment, input.issuance_value_commitment, kArray);
    add_liquid_if(list, pset_in::kIssuanceValueRangeProof, input.issuance_value_range_proof, kRaw);
    add_liquid_if(list, pset_in::kIssuanceKeysRangeProof, input.issuance_keys_range_proof, kRaw);
    add_liquid_if(list, pset_in::kPeginTx, input.pegin_tx,
                  [](const bitcoin::Transaction& tx) { return bitcoin::serialize(tx); });
    add_liquid_if(list, pset_in::kPeginTxoutProof, input.pegin_txout_proof, kRaw);
    add_liquid_if(list, pset_in::kPeginGenesisHash, input.pegin_genesis_hash, kArray);
    add_liquid_if(list, pset_in::kPeginClaimScript, input.pegin_claim_script,
                  [](const Script& script) { return script.bytes; });
    if (input.pegin_value) add_liquid_u64(list, pset_in::kPeginValue, *input.pegin_value);
    add_liquid_if(list, pset_in::kPeginWitness, input.pegin_witness, kWitness);
    if (input.issuance_inflation_keys) {
        add_liquid_u64(list, pset_in::kIssuanceInflationKeys, *input.issuance_inflation_keys);
    }
    add_liquid_if(list, pset_in::kIssuanceInflationKeysCommitment,
                  input.issuance_inflation_keys_commitment, kArray);
    add_liquid_if(list, pset_in::kIssuanceBlindingNonce, input.issuance_blinding_nonce, kArray);
    add_liquid_if(list, pset_in::kIssuanceAssetEntropy, input.issuance_asset_entropy, kArray);
    add_liquid_if(list, pset_in::kUtxoRangeProof, input.utxo_range_proof, kRaw);
    add_liquid_if(list, pset_in::kIssuanceBlindValueProof, input.issuance_blind_value_proof, kRaw);
    add_liquid_if(list, pset_in::kIssuanceBlindInflationKeysProof,
                  input.issuance_blind_inflation_keys_proof, kRaw);
    if (input.explicit_value) add_liquid_u64(list, pset_in::kExplicitValue, *input.explicit_value);
    add_liquid_if(list, pset_in::kValueProof, input.value_proof, kRaw);
    add_liquid_if(list, pset_in::kExplicitAsset, input.explicit_asset, kArray);
    add_liquid_if(list, pset_in::kAssetProof, input.asset_proof, kRaw);
    add_liquid_if(list, pset_in::kBlindedIssuance, input.blinded_issuance,
                  [](std::uint8_t flag) { return base::Bytes{flag}; });
    list.add_extras(input.extras);
    bitcoin::write_psbt_map(w, list.take(), input.order);
}

// The output's counterpart of write_input. The script and the explicit amount have no Liquid
// subtype here and are left to the standard writer.
void write_output(ByteWriter& w, const PsetOutput& output) {
    PsbtPairList list;
    bitcoin::write_standard_output_fields(list, output);
    add_liquid_if(list, pset_out::kValueCommitment, output.value_commitment, kArray);
    add_liquid_if(list, pset_out::kAsset, output.asset, kArray);
    add_liquid_if(list, pset_out::kAssetCommitment, output.asset_commitment, kArray);
    add_liquid_if(list, pset_out::kValueRangeProof, output.value_range_proof, kRaw);
    add_liquid_if(list, pset_out::kAssetSurjectionProof, output.asset_surjection_proof, kRaw);
    add_liquid_if(list, pset_out::kBlindingKey, output.blinding_key, kKey);
    add_liquid_if(list, pset_out::kEcdhKey, output.ecdh_key, kKey);
    // This is the one 32-bit field among Liquid's, so it does not go through add_liquid_u64: u32
    // on the reading side refuses a value of eight bytes.
    if (output.blinder_index) {
        ByteWriter o;
        o.u32(*output.blinder_index);
        add_liquid(list, pset_out::kBlinderIndex, o.take());
    }
    add_liquid_if(list, pset_out::kBlindValueProof, output.blind_value_proof, kRaw);
    add_liquid_if(list, pset_out::kBlindAssetProof, output.blind_asset_proof, kRaw);
    list.add_extras(output.extras);
    bitcoin::write_psbt_map(w, list.take(), output.order);
}

void write_global(ByteWriter& w, const Pset& pset) {
    PsbtPairList list;
    bitcoin::write_standard_global_fields(list, pset, /*version2=*/true);
    // Taken from the constant, because read_global accepts no other version and does not store the
    // one it read.
    list.add_u32(psbt_global::kVersion, kVersion);
    // Mirrors the kScalar case of read_liquid_global_field: one entry for each scalar, with its 32
    // bytes in the key and an empty value.
    for (const auto& scalar : pset.scalars) {
        list.add(bitcoin::kPsbtProprietaryType, liquid_key(pset_global::kScalar, scalar.span()),
                 {});
    }
    if (pset.elements_tx_modifiable) {
        add_liquid(list, pset_global::kTxModifiable, base::Bytes{*pset.elements_tx_modifiable});
    }
    list.add_extras(pset.extras);
    bitcoin::write_psbt_map(w, list.take(), pset.order);
}

// Picks the form of an amount for the transaction. The commitment wins when both are set, so an
// explicit amount that the PSET keeps beside its commitment does not show in the transaction. With
// neither, the field is null.
template <class T>
ConfidentialValue confidential(const std::optional<T>& commitment,
                               const std::optional<std::uint64_t>& value) {
    if (commitment) return *commitment;
    if (value) return *value;
    return {};
}

}  // namespace

// Touches only the extras, not the typed members such as explicit_value. The subtypes are tested
// as an inclusive range from kExplicitValue to kAssetProof, so whatever is numbered between the
// two goes as well. Entries with key data or another identifier stay.
void remove_raw_explicit_values(PsetInput& input) {
    std::erase_if(input.extras, [](const bitcoin::PsbtExtraEntry& e) {
        return e.proprietary && e.proprietary->key.empty() &&
               std::ranges::equal(e.proprietary->identifier, identifier()) &&
               e.proprietary->subtype >= pset_in::kExplicitValue &&
               e.proprietary->subtype <= pset_in::kAssetProof;
    });
}

// Only the amounts decide: a blinding nonce or an entropy alone makes no issuance. What counts is
// that a field is set, so an issuance value of 0 still gives true.
bool PsetInput::has_issuance() const {
    return issuance_value || issuance_value_commitment || issuance_inflation_keys ||
           issuance_inflation_keys_commitment;
}

// One field is enough, so an input whose peg-in data is still incomplete already counts as a
// peg-in, and unsigned_transaction marks it as one.
bool PsetInput::is_pegin() const {
    return pegin_tx || pegin_txout_proof || pegin_genesis_hash || pegin_claim_script ||
           pegin_value || pegin_witness;
}

// All four parts must be there; commitments without both proofs do not count. Only their presence
// is tested, not whether the proofs hold.
bool PsetOutput::is_blinded() const {
    return value_commitment && asset_commitment && value_range_proof && asset_surjection_proof;
}

std::expected<Pset, Error> parse_pset(base::ByteSpan bytes) {
    auto starts_with = [&](const auto& magic) {
        // The size test comes first, since comparing a shorter input with the magic would read
        // past its end.
        return bytes.size() >= magic.size() &&
               std::equal(magic.begin(), magic.end(), bytes.begin());
    };
    if (!starts_with(kMagic)) {
        return std::unexpected(invalid(starts_with(kBitcoinMagic) ? "not a PSET: a Bitcoin PSBT"
                                                                  : "not a PSET: no magic bytes"));
    }
    // Turns an error of the Bitcoin layer into InvalidPset and keeps its text. The loops below add
    // the position of the input or output, while errors of the global map have none.
    auto fail = [](const bitcoin::Error& e, std::optional<std::size_t> index = std::nullopt) {
        return std::unexpected(invalid(e.what(), index));
    };
    ByteReader reader(bytes.subspan(kMagic.size()));
    Pset pset;
    auto global_pairs = bitcoin::read_psbt_map(reader);
    if (!global_pairs) return fail(global_pairs.error());
    const auto counts = read_global(std::move(*global_pairs), pset);
    if (!counts) return fail(counts.error());
    // The count comes from the PSET itself, so nothing is reserved for it in advance: the vector
    // grows only by maps that were really read.
    for (std::size_t i = 0; i < counts->inputs; ++i) {
        const PsbtFieldReader f(input_name(i), kVersion);
        auto pairs = bitcoin::read_psbt_map(reader);
        // Passed through f.fail so that a map that cannot be split into pairs is reported under
        // the input's name, as an error in one of its fields is.
        if (!pairs) return fail(f.fail(pairs.error().what()), i);
        PsetInput input;
        if (auto read = read_input(f, std::move(*pairs), input); !read)
            return fail(read.error(), i);
        pset.inputs.push_back(std::move(input));
    }
    for (std::size_t i = 0; i < counts->outputs; ++i) {
        const PsbtFieldReader f(output_name(i), kVersion);
        auto pairs = bitcoin::read_psbt_map(reader);
        if (!pairs) return fail(f.fail(pairs.error().what()), i);
        PsetOutput output;
        if (auto read = read_output(f, std::move(*pairs), output); !read) {
            return fail(read.error(), i);
        }
        pset.outputs.push_back(std::move(output));
    }
    // The counts fix which map is the last, so bytes that remain mean that the counts and the
    // content disagree, or that something was appended.
    if (!reader.empty()) return std::unexpected(invalid("bytes after the last map"));
    // Runs before the proofs are verified, so verify_blind_proofs gets a Pset whose inputs and
    // outputs have their required fields.
    VM_TRY_VOID(check_maps(pset));
    VM_TRY_VOID(verify_blind_proofs(pset));
    return pset;
}

// A text that does not decode fails with InvalidPset too, so callers meet the same kind of error
// as for bad bytes.
std::expected<Pset, Error> parse_pset_base64(std::string_view text) {
    auto bytes = codec::base64_decode(text);
    if (!bytes) return std::unexpected(invalid("invalid base64: " + bytes.error().what()));
    return parse_pset(*bytes);
}

// Follows the order that parse_pset expects: magic, global map, all inputs, then all outputs.
// Nothing is checked here, so an unfinished Pset can be written, but parse_pset will want the
// required fields when it reads one.
base::Bytes serialize(const Pset& pset) {
    ByteWriter w;
    w.bytes(kMagic);
    write_global(w, pset);
    for (const auto& input : pset.inputs) write_input(w, input);
    for (const auto& output : pset.outputs) write_output(w, output);
    return w.take();
}

std::string to_base64(const Pset& pset) {
    return codec::base64_encode(serialize(pset));
}

std::expected<std::uint32_t, Error> compute_lock_time(const Pset& pset) {
    // Folds an absent lock and a stored zero into one case: both give nothing and so demand
    // nothing, while 700000 passes through unchanged.
    auto required = [](const std::optional<std::uint32_t>& lock) {
        return lock.value_or(0) == 0 ? std::nullopt : lock;
    };
    std::vector<bitcoin::RequiredLockTimes> locks;
    for (const auto& input : pset.inputs) {
        // The height goes first and the time second. Both have the same type, so the compiler
        // would not notice a swap.
        locks.push_back(
            {required(input.required_height_locktime), required(input.required_time_locktime)});
    }
    // Every input has an entry in locks, even one without any requirement. A failure concerns the
    // inputs taken together, so the error names no index.
    auto lock_time = bitcoin::lock_time_for(locks, pset.fallback_locktime);
    if (!lock_time) return std::unexpected(invalid(lock_time.error().what()));
    return *lock_time;
}

// Missing parts become zero bytes. In Elements a zero blinding nonce marks a new issuance, so an
// input without a nonce is treated as one, and its entropy field is then read as the contract
// hash. Amounts that are absent become null fields.
std::optional<AssetIssuance> issuance(const PsetInput& input) {
    if (!input.has_issuance()) return std::nullopt;
    AssetIssuance out;
    out.blinding_nonce = input.issuance_blinding_nonce.value_or(base::ByteArray<32>());
    out.entropy = input.issuance_asset_entropy.value_or(base::ByteArray<32>());
    out.amount = confidential(input.issuance_value_commitment, input.issuance_value);
    out.inflation_keys =
        confidential(input.issuance_inflation_keys_commitment, input.issuance_inflation_keys);
    return out;
}

// Builds the transaction without script signatures and script witnesses, but with the proofs and
// the peg-in witness. It repeats some tests of check_maps because a Pset can also be put together
// in code without passing through parse_pset.
std::expected<Transaction, Error> unsigned_transaction(const Pset& pset) {
    Transaction tx;
    tx.version = pset.tx_version;
    tx.lock_time = VM_TRY(compute_lock_time(pset));
    for (std::size_t i = 0; i < pset.inputs.size(); ++i) {
        const auto& input = pset.inputs[i];
        if (!input.previous_txid || !input.output_index) {
            return std::unexpected(invalid(fmt::format("input {}: no previous output", i), i));
        }
        if (*input.output_index > kOutPointIndexMask) {
            return std::unexpected(
                invalid(fmt::format("input {}: an output index beyond 30 bits", i), i));
        }
        TxIn in;
        in.prevout = {*input.previous_txid, *input.output_index};
        in.is_pegin = input.is_pegin();
        in.issuance = issuance(input);
        // An absent sequence stands for 0xffffffff, the final sequence number, as version 2 of the
        // PSBT format has it.
        in.sequence = input.sequence.value_or(0xffffffff);
        // A transaction's witness has no notion of an absent proof, so a field that is not set
        // becomes an empty one.
        in.witness.issuance_amount_range_proof =
            input.issuance_value_range_proof.value_or(base::Bytes());
        in.witness.inflation_keys_range_proof =
            input.issuance_keys_range_proof.value_or(base::Bytes());
        in.witness.pegin_witness = input.pegin_witness.value_or(Witness());
        tx.inputs.push_back(std::move(in));
    }
    for (std::size_t i = 0; i < pset.outputs.size(); ++i) {
        const auto& output = pset.outputs[i];
        TxOut out;
        // The same preference for the commitment as in confidential, written out here because that
        // helper returns a value field and not an asset field.
        if (output.asset_commitment) {
            out.asset = *output.asset_commitment;
        } else if (output.asset) {
            out.asset = *output.asset;
        }
        out.value = confidential(output.value_commitment, output.amount);
        // Tested after both fields are filled, so that one test covers an asset or amount that is
        // missing in either form.
        if (!output.script || out.asset.is_null() || out.value.is_null()) {
            return std::unexpected(
                invalid(fmt::format("output {}: no script, value or asset", i), i));
        }
        // The ECDH key is the ephemeral public key and becomes the nonce; blinding_key does not
        // enter the transaction. Without an ECDH key the nonce stays null.
        if (output.ecdh_key) out.nonce = NonceCommitment(output.ecdh_key->serialize().bytes);
        out.script_pubkey = *output.script;
        out.witness.surjection_proof = output.asset_surjection_proof.value_or(base::Bytes());
        out.witness.range_proof = output.value_range_proof.value_or(base::Bytes());
        tx.outputs.push_back(std::move(out));
    }
    return tx;
}

std::expected<Transaction, Error> extract_transaction(const Pset& pset) {
    auto tx = VM_TRY(unsigned_transaction(pset));
    for (std::size_t i = 0; i < pset.inputs.size(); ++i) {
        const auto& input = pset.inputs[i];
        // Either part is enough: a native segwit input has only a witness, and a P2PKH input only
        // a script. A part that is set but empty counts as present.
        if (!input.final_script_sig && !input.final_script_witness) {
            return std::unexpected(
                Error(Error::Kind::NotFinalized, fmt::format("input {} is not finalized", i), i));
        }
        // The index fits both vectors, because unsigned_transaction adds exactly one input for
        // each input of the PSET, in the same order.
        tx.inputs[i].script_sig = input.final_script_sig.value_or(Script());
        tx.inputs[i].witness.script_witness = input.final_script_witness.value_or(Witness());
    }
    return tx;
}

std::optional<TxOut> spent_output(const Pset& pset, std::size_t index) {
    if (index >= pset.inputs.size()) return std::nullopt;
    const auto& input = pset.inputs[index];
    // The witness UTXO is the output itself and is preferred when both forms are present; the full
    // transaction also needs the output index.
    if (input.witness_utxo) return input.witness_utxo;
    if (!input.non_witness_utxo || !input.output_index) return std::nullopt;
    const auto& outputs = input.non_witness_utxo->outputs;
    // Tested here as well as in check_maps, because the Pset may have been built or changed since
    // it was parsed.
    if (*input.output_index >= outputs.size()) return std::nullopt;
    return outputs[*input.output_index];
}

std::optional<BlockHash> genesis_hash(const Pset& pset) {
    const auto* value =
        bitcoin::find_proprietary(pset.extras, identifier(), pset_global::kGenesisHash);
    if (!value) return std::nullopt;
    // A value that is not 32 bytes long gives nothing, so the caller cannot tell it from a missing
    // entry.
    return BlockHash::from_span<BlockHash>(*value);
}

// Overwrites an entry that is already there, which keeps its place and avoids a second entry with
// the same key; otherwise it appends one.
void set_genesis_hash(Pset& pset, const BlockHash& hash) {
    for (auto& e : pset.extras) {
        if (e.proprietary && e.proprietary->subtype == pset_global::kGenesisHash &&
            std::ranges::equal(e.proprietary->identifier, identifier()) &&
            e.proprietary->key.empty()) {
            e.value = hash.to_vector();
            return;
        }
    }
    // The new entry carries the raw key and its decoded form. The decoded form is needed by the
    // loop above, which would otherwise not find the entry on a second call and would append a
    // duplicate. The decode can be dereferenced because the key was encoded just before.
    const base::Bytes key = liquid_key(pset_global::kGenesisHash);
    pset.extras.push_back(
        {{bitcoin::kPsbtProprietaryType, key}, hash.to_vector(), *ProprietaryKey::decode(key)});
}

// The reverse of the output half of unsigned_transaction. A confidential field holds one form at a
// time, so at most one member of each pair, such as amount and value_commitment, gets set. A null
// field sets neither, and check_maps would refuse such an output.
PsetOutput pset_output(const TxOut& txout) {
    PsetOutput out;
    out.script = txout.script_pubkey;
    if (const auto* amount = txout.value.explicit_value()) out.amount = *amount;
    if (const auto* commitment = txout.value.commitment()) out.value_commitment = *commitment;
    if (const auto* asset = txout.asset.explicit_value()) out.asset = *asset;
    if (const auto* commitment = txout.asset.commitment()) out.asset_commitment = *commitment;
    // The nonce is carried over only when its 33 bytes parse as a public key. Otherwise ecdh_key
    // stays unset, and a transaction built from this output has a null nonce.
    if (const auto* nonce = txout.nonce.commitment()) {
        if (auto key = secp::PublicKey::parse(nonce->span())) out.ecdh_key = *key;
    }
    // An empty proof leaves the field unset instead of set and empty, because is_blinded goes by
    // presence alone and would otherwise count it as a proof.
    if (!txout.witness.range_proof.empty()) out.value_range_proof = txout.witness.range_proof;
    if (!txout.witness.surjection_proof.empty()) {
        out.asset_surjection_proof = txout.witness.surjection_proof;
    }
    return out;
}

}  // namespace elements
