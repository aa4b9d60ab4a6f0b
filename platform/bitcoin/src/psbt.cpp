#include "platform/bitcoin/psbt.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>

#include "platform/base/expected.h"
#include "platform/codec/base64.h"

namespace bitcoin {
namespace {

namespace global {
constexpr std::uint64_t kUnsignedTx = 0x00;
constexpr std::uint64_t kXpub = 0x01;
constexpr std::uint64_t kTxVersion = 0x02;
constexpr std::uint64_t kFallbackLocktime = 0x03;
constexpr std::uint64_t kInputCount = 0x04;
constexpr std::uint64_t kOutputCount = 0x05;
constexpr std::uint64_t kTxModifiable = 0x06;
constexpr std::uint64_t kVersion = 0xfb;
}  // namespace global

namespace in {
constexpr std::uint64_t kNonWitnessUtxo = 0x00;
constexpr std::uint64_t kWitnessUtxo = 0x01;
constexpr std::uint64_t kPartialSig = 0x02;
constexpr std::uint64_t kSighashType = 0x03;
constexpr std::uint64_t kRedeemScript = 0x04;
constexpr std::uint64_t kWitnessScript = 0x05;
constexpr std::uint64_t kBip32Derivation = 0x06;
constexpr std::uint64_t kFinalScriptSig = 0x07;
constexpr std::uint64_t kFinalScriptWitness = 0x08;
constexpr std::uint64_t kPorCommitment = 0x09;
constexpr std::uint64_t kRipemd160 = 0x0a;
constexpr std::uint64_t kSha256 = 0x0b;
constexpr std::uint64_t kHash160 = 0x0c;
constexpr std::uint64_t kHash256 = 0x0d;
constexpr std::uint64_t kPreviousTxid = 0x0e;
constexpr std::uint64_t kOutputIndex = 0x0f;
constexpr std::uint64_t kSequence = 0x10;
constexpr std::uint64_t kRequiredTimeLocktime = 0x11;
constexpr std::uint64_t kRequiredHeightLocktime = 0x12;
constexpr std::uint64_t kTapKeySig = 0x13;
constexpr std::uint64_t kTapScriptSig = 0x14;
constexpr std::uint64_t kTapLeafScript = 0x15;
constexpr std::uint64_t kTapBip32Derivation = 0x16;
constexpr std::uint64_t kTapInternalKey = 0x17;
constexpr std::uint64_t kTapMerkleRoot = 0x18;
}  // namespace in

namespace out {
constexpr std::uint64_t kRedeemScript = 0x00;
constexpr std::uint64_t kWitnessScript = 0x01;
constexpr std::uint64_t kBip32Derivation = 0x02;
constexpr std::uint64_t kAmount = 0x03;
constexpr std::uint64_t kScript = 0x04;
constexpr std::uint64_t kTapInternalKey = 0x05;
constexpr std::uint64_t kTapTree = 0x06;
constexpr std::uint64_t kTapBip32Derivation = 0x07;
}  // namespace out

constexpr std::uint32_t kLocktimeThreshold = 500000000;

constexpr std::array<std::uint8_t, 5> kMagic{'p', 's', 'b', 't', 0xff};

std::expected<void, Error> read_input(const PsbtFieldReader& f, std::vector<PsbtPair> pairs,
                                      PsbtInput& input) {
    input.order = entry_order(pairs);
    for (auto& pair : pairs) {
        const auto& k = pair.key.data;
        const auto& v = pair.value;
        switch (pair.key.type) {
            case in::kNonWitnessUtxo: {
                VM_TRY_VOID(f.no_key(pair, "non-witness UTXO"));
                auto tx = parse_transaction(v);
                if (!tx) return std::unexpected(f.fail("malformed non-witness UTXO"));
                input.non_witness_utxo = std::move(*tx);
                break;
            }
            case in::kWitnessUtxo:
                VM_TRY_VOID(f.no_key(pair, "witness UTXO"));
                input.witness_utxo = VM_TRY(
                    f.whole<TxOut>(v, "witness UTXO", [](ByteReader& r) { return read_txout(r); }));
                break;
            case in::kPartialSig: {
                auto key = VM_TRY(f.public_key(k, "partial signature"));
                auto sig = EcdsaSig::parse(v);
                if (!sig) return std::unexpected(f.fail("malformed partial signature"));
                VM_TRY_VOID(f.insert(input.partial_sigs, key, *sig));
                break;
            }
            case in::kSighashType:
                input.sighash_type = VM_TRY(f.u32(pair, "sighash type"));
                break;
            case in::kRedeemScript:
                input.redeem_script = VM_TRY(f.script(pair, "redeem script"));
                break;
            case in::kWitnessScript:
                input.witness_script = VM_TRY(f.script(pair, "witness script"));
                break;
            case in::kBip32Derivation: {
                auto key = VM_TRY(f.public_key(k, "BIP-32 derivation"));
                VM_TRY_VOID(
                    f.insert(input.bip32_derivation, key, VM_TRY(f.key_source(v, "BIP-32"))));
                break;
            }
            case in::kFinalScriptSig:
                input.final_script_sig = VM_TRY(f.script(pair, "final scriptSig"));
                break;
            case in::kFinalScriptWitness:
                VM_TRY_VOID(f.no_key(pair, "final script witness"));
                input.final_script_witness = VM_TRY(f.whole<Witness>(
                    v, "final script witness", [](ByteReader& r) { return read_witness(r); }));
                break;
            case in::kPorCommitment:
                VM_TRY_VOID(f.no_key(pair, "proof-of-reserves commitment"));
                input.por_commitment = v;
                break;
            case in::kRipemd160:
                VM_TRY_VOID(f.insert(input.ripemd160_preimages,
                                     VM_TRY(f.fixed<crypto::Hash20>(k, "a RIPEMD-160 hash")), v));
                break;
            case in::kSha256:
                VM_TRY_VOID(f.insert(input.sha256_preimages,
                                     VM_TRY(f.fixed<crypto::Hash32>(k, "a SHA-256 hash")), v));
                break;
            case in::kHash160:
                VM_TRY_VOID(f.insert(input.hash160_preimages,
                                     VM_TRY(f.fixed<crypto::Hash20>(k, "a HASH160 hash")), v));
                break;
            case in::kHash256:
                VM_TRY_VOID(f.insert(input.hash256_preimages,
                                     VM_TRY(f.fixed<crypto::Hash32>(k, "a HASH256 hash")), v));
                break;
            case in::kPreviousTxid:
                VM_TRY_VOID(f.version_is(2, "the previous txid"));
                VM_TRY_VOID(f.no_key(pair, "previous txid"));
                input.previous_txid = VM_TRY(f.fixed<Txid>(v, "the previous txid"));
                break;
            case in::kOutputIndex:
                VM_TRY_VOID(f.version_is(2, "the output index"));
                input.output_index = VM_TRY(f.u32(pair, "output index"));
                break;
            case in::kSequence:
                VM_TRY_VOID(f.version_is(2, "the sequence"));
                input.sequence = VM_TRY(f.u32(pair, "sequence"));
                break;
            case in::kRequiredTimeLocktime: {
                VM_TRY_VOID(f.version_is(2, "the required time lock"));
                const auto t = VM_TRY(f.u32(pair, "required time lock"));
                if (t < kLocktimeThreshold)
                    return std::unexpected(f.fail("a required time lock below 500000000"));
                input.required_time_locktime = t;
                break;
            }
            case in::kRequiredHeightLocktime: {
                VM_TRY_VOID(f.version_is(2, "the required height lock"));
                const auto h = VM_TRY(f.u32(pair, "required height lock"));
                if (h == 0 || h >= kLocktimeThreshold) {
                    return std::unexpected(f.fail("a required height lock outside 1 to 499999999"));
                }
                input.required_height_locktime = h;
                break;
            }
            case in::kTapKeySig:
                VM_TRY_VOID(f.no_key(pair, "taproot key signature"));
                input.tap_key_sig = VM_TRY(f.schnorr(v, "the taproot key signature"));
                break;
            case in::kTapScriptSig: {
                if (k.size() != 64)
                    return std::unexpected(
                        f.fail("the taproot script signature key is not 64 bytes"));
                auto key = VM_TRY(
                    f.x_only(base::ByteSpan(k).first(32), "the taproot script signature key"));
                auto leaf = *TapLeafHash::from_span<TapLeafHash>(base::ByteSpan(k).subspan(32));
                VM_TRY_VOID(f.insert(input.tap_script_sigs, std::pair{key, leaf},
                                     VM_TRY(f.schnorr(v, "the taproot script signature"))));
                break;
            }
            case in::kTapLeafScript: {
                auto block = ControlBlock::parse(k);
                if (!block) return std::unexpected(f.fail("malformed control block"));
                if (v.empty())
                    return std::unexpected(f.fail("a leaf script without its leaf version"));
                LeafScript leaf{Script(base::Bytes(v.begin(), v.end() - 1)), v.back()};
                VM_TRY_VOID(f.insert(input.tap_scripts, std::move(*block), std::move(leaf)));
                break;
            }
            case in::kTapBip32Derivation: {
                auto key = VM_TRY(f.x_only(k, "the taproot derivation key"));
                VM_TRY_VOID(f.insert(input.tap_key_origins, key, VM_TRY(f.tap_key_origin(v))));
                break;
            }
            case in::kTapInternalKey:
                VM_TRY_VOID(f.no_key(pair, "taproot internal key"));
                input.tap_internal_key = VM_TRY(f.x_only(v, "the taproot internal key"));
                break;
            case in::kTapMerkleRoot:
                VM_TRY_VOID(f.no_key(pair, "taproot merkle root"));
                input.tap_merkle_root = VM_TRY(f.fixed<TapNodeHash>(v, "the taproot merkle root"));
                break;
            default:
                VM_TRY_VOID(f.keep_extra(std::move(pair), input.extras));
        }
    }
    return {};
}

std::expected<std::vector<TapTreeLeaf>, Error> read_tap_tree(const PsbtFieldReader& f,
                                                             base::ByteSpan value) {
    ByteReader r(value);
    std::vector<TapTreeLeaf> leaves;
    auto leaf = [&]() -> std::expected<TapTreeLeaf, Error> {
        TapTreeLeaf out;
        out.depth = VM_TRY(r.u8());
        out.leaf_version = VM_TRY(r.u8());
        out.script = Script(VM_TRY(r.var_bytes()));
        return out;
    };
    while (!r.empty()) {
        auto next = leaf();
        if (!next) return std::unexpected(f.fail("malformed taproot tree"));
        leaves.push_back(std::move(*next));
    }
    auto tree = build_tap_tree(leaves);
    if (!tree) return std::unexpected(f.fail(tree.error().what()));
    return leaves;
}

std::expected<void, Error> read_output(const PsbtFieldReader& f, std::vector<PsbtPair> pairs,
                                       PsbtOutput& output) {
    output.order = entry_order(pairs);
    for (auto& pair : pairs) {
        const auto& k = pair.key.data;
        const auto& v = pair.value;
        switch (pair.key.type) {
            case out::kRedeemScript:
                output.redeem_script = VM_TRY(f.script(pair, "redeem script"));
                break;
            case out::kWitnessScript:
                output.witness_script = VM_TRY(f.script(pair, "witness script"));
                break;
            case out::kBip32Derivation: {
                auto key = VM_TRY(f.public_key(k, "BIP-32 derivation"));
                VM_TRY_VOID(
                    f.insert(output.bip32_derivation, key, VM_TRY(f.key_source(v, "BIP-32"))));
                break;
            }
            case out::kAmount:
                VM_TRY_VOID(f.version_is(2, "the amount"));
                output.amount = VM_TRY(f.u64(pair, "amount"));
                break;
            case out::kScript:
                VM_TRY_VOID(f.version_is(2, "the script"));
                output.script = VM_TRY(f.script(pair, "script"));
                break;
            case out::kTapInternalKey:
                VM_TRY_VOID(f.no_key(pair, "taproot internal key"));
                output.tap_internal_key = VM_TRY(f.x_only(v, "the taproot internal key"));
                break;
            case out::kTapTree:
                VM_TRY_VOID(f.no_key(pair, "taproot tree"));
                output.tap_tree = VM_TRY(read_tap_tree(f, v));
                break;
            case out::kTapBip32Derivation: {
                auto key = VM_TRY(f.x_only(k, "the taproot derivation key"));
                VM_TRY_VOID(f.insert(output.tap_key_origins, key, VM_TRY(f.tap_key_origin(v))));
                break;
            }
            default:
                VM_TRY_VOID(f.keep_extra(std::move(pair), output.extras));
        }
    }
    return {};
}

// The global map; it fixes the version, and through it the number of input and output maps.
struct GlobalCounts {
    std::size_t inputs = 0;
    std::size_t outputs = 0;
};

std::expected<GlobalCounts, Error> read_global(std::vector<PsbtPair> pairs, Psbt& psbt) {
    // The version decides which fields may appear, so it is found first.
    for (const auto& pair : pairs) {
        if (pair.key.type != global::kVersion) continue;
        const PsbtFieldReader f("global", 0);
        psbt.version = VM_TRY(f.u32(pair, "version"));
        psbt.explicit_version.value = true;
    }
    if (psbt.version != 0 && psbt.version != 2) {
        return std::unexpected(
            invalid_psbt(fmt::format("unsupported PSBT version {}", psbt.version)));
    }
    const PsbtFieldReader f("global", psbt.version);
    psbt.order = entry_order(pairs);
    std::optional<std::uint32_t> tx_version;
    std::optional<std::size_t> input_count, output_count;
    auto count = [&](const PsbtPair& pair,
                     std::string_view field) -> std::expected<std::size_t, Error> {
        VM_TRY_VOID(f.version_is(2, field));
        VM_TRY_VOID(f.no_key(pair, field));
        return f.whole<std::size_t>(pair.value, field,
                                    [](ByteReader& r) -> std::expected<std::size_t, Error> {
                                        return VM_TRY(r.compact_size());
                                    });
    };
    for (auto& pair : pairs) {
        const auto& v = pair.value;
        switch (pair.key.type) {
            case global::kUnsignedTx: {
                VM_TRY_VOID(f.version_is(0, "the unsigned transaction"));
                VM_TRY_VOID(f.no_key(pair, "unsigned transaction"));
                auto tx = parse_transaction(v, /*allow_witness=*/false);
                if (!tx) return std::unexpected(f.fail("malformed unsigned transaction"));
                for (const auto& txin : tx->inputs) {
                    if (!txin.script_sig.empty() || !txin.witness.empty()) {
                        return std::unexpected(f.fail("the unsigned transaction has a scriptSig"));
                    }
                }
                psbt.unsigned_tx = std::move(*tx);
                break;
            }
            case global::kXpub: {
                auto xpub = Xpub::decode(pair.key.data);
                if (!xpub) return std::unexpected(f.fail("malformed extended public key"));
                VM_TRY_VOID(f.insert(psbt.xpubs, *xpub, VM_TRY(f.key_source(v, "extended key"))));
                break;
            }
            case global::kTxVersion:
                VM_TRY_VOID(f.version_is(2, "the transaction version"));
                tx_version = VM_TRY(f.u32(pair, "transaction version"));
                break;
            case global::kFallbackLocktime:
                VM_TRY_VOID(f.version_is(2, "the fallback lock time"));
                psbt.fallback_locktime = VM_TRY(f.u32(pair, "fallback lock time"));
                break;
            case global::kInputCount:
                input_count = VM_TRY(count(pair, "the input count"));
                break;
            case global::kOutputCount:
                output_count = VM_TRY(count(pair, "the output count"));
                break;
            case global::kTxModifiable:
                VM_TRY_VOID(f.version_is(2, "the modifiable flags"));
                VM_TRY_VOID(f.no_key(pair, "modifiable flags"));
                if (v.size() != 1)
                    return std::unexpected(f.fail("the modifiable flags are not 1 byte"));
                psbt.tx_modifiable = v[0];
                break;
            case global::kVersion:
                VM_TRY_VOID(f.no_key(pair, "version"));
                break;
            default:
                VM_TRY_VOID(f.keep_extra(std::move(pair), psbt.extras));
        }
    }
    if (psbt.version == 0) {
        if (!psbt.unsigned_tx) return std::unexpected(f.fail("no unsigned transaction"));
        return GlobalCounts{psbt.unsigned_tx->inputs.size(), psbt.unsigned_tx->outputs.size()};
    }
    if (!tx_version) return std::unexpected(f.fail("no transaction version"));
    if (!input_count) return std::unexpected(f.fail("no input count"));
    if (!output_count) return std::unexpected(f.fail("no output count"));
    psbt.tx_version = *tx_version;
    return GlobalCounts{*input_count, *output_count};
}

// The checks that span maps: required version 2 fields, and version 0 previous transactions
// that are the ones the inputs spend.
std::expected<void, Error> check_maps(const Psbt& psbt) {
    for (std::size_t i = 0; i < psbt.inputs.size(); ++i) {
        const auto& input = psbt.inputs[i];
        const PsbtFieldReader f(fmt::format("input {}", i), psbt.version);
        OutPoint prevout;
        if (psbt.version == 2) {
            if (!input.previous_txid) return std::unexpected(f.fail("no previous txid"));
            if (!input.output_index) return std::unexpected(f.fail("no output index"));
            prevout = {*input.previous_txid, *input.output_index};
        } else {
            prevout = psbt.unsigned_tx->inputs[i].prevout;
        }
        if (input.non_witness_utxo) {
            if (txid(*input.non_witness_utxo) != prevout.txid) {
                return std::unexpected(f.fail("the non-witness UTXO is not the spent transaction"));
            }
            if (prevout.vout >= input.non_witness_utxo->outputs.size()) {
                return std::unexpected(
                    f.fail("the non-witness UTXO has no output at the spent index"));
            }
        }
    }
    for (std::size_t i = 0; i < psbt.outputs.size() && psbt.version == 2; ++i) {
        const PsbtFieldReader f(fmt::format("output {}", i), psbt.version);
        if (!psbt.outputs[i].amount) return std::unexpected(f.fail("no amount"));
        if (!psbt.outputs[i].script) return std::unexpected(f.fail("no script"));
    }
    return {};
}

// Writing: each map's fields as pairs in canonical order, then the map writer restores the
// order they were read in.
template <class Map, class EncodeKey>
void add_map(PsbtPairList& list, std::uint64_t type, const Map& map, EncodeKey encode_key) {
    for (const auto& [key, value] : map) list.add(type, encode_key(key), value);
}

base::Bytes key_bytes(const secp::XOnlyPublicKey& key) {
    return key.serialize().to_vector();
}

void write_input(ByteWriter& w, const PsbtInput& input) {
    PsbtPairList list;
    if (input.non_witness_utxo) list.add(in::kNonWitnessUtxo, serialize(*input.non_witness_utxo));
    if (input.witness_utxo) {
        ByteWriter o;
        write_txout(o, *input.witness_utxo);
        list.add(in::kWitnessUtxo, o.take());
    }
    for (const auto& [key, sig] : input.partial_sigs)
        list.add(in::kPartialSig, key.serialize(), sig.serialize());
    if (input.sighash_type) list.add_u32(in::kSighashType, *input.sighash_type);
    if (input.redeem_script) list.add(in::kRedeemScript, input.redeem_script->bytes);
    if (input.witness_script) list.add(in::kWitnessScript, input.witness_script->bytes);
    for (const auto& [key, source] : input.bip32_derivation) {
        list.add(in::kBip32Derivation, key.serialize(), encode_key_source(source));
    }
    if (input.final_script_sig) list.add(in::kFinalScriptSig, input.final_script_sig->bytes);
    if (input.final_script_witness) {
        ByteWriter o;
        write_witness(o, *input.final_script_witness);
        list.add(in::kFinalScriptWitness, o.take());
    }
    if (input.por_commitment) list.add(in::kPorCommitment, *input.por_commitment);
    auto hash_key = [](const auto& h) { return h.to_vector(); };
    add_map(list, in::kRipemd160, input.ripemd160_preimages, hash_key);
    add_map(list, in::kSha256, input.sha256_preimages, hash_key);
    add_map(list, in::kHash160, input.hash160_preimages, hash_key);
    add_map(list, in::kHash256, input.hash256_preimages, hash_key);
    if (input.previous_txid) list.add(in::kPreviousTxid, input.previous_txid->to_vector());
    if (input.output_index) list.add_u32(in::kOutputIndex, *input.output_index);
    if (input.sequence) list.add_u32(in::kSequence, *input.sequence);
    if (input.required_time_locktime)
        list.add_u32(in::kRequiredTimeLocktime, *input.required_time_locktime);
    if (input.required_height_locktime) {
        list.add_u32(in::kRequiredHeightLocktime, *input.required_height_locktime);
    }
    if (input.tap_key_sig) list.add(in::kTapKeySig, input.tap_key_sig->serialize());
    for (const auto& [key, sig] : input.tap_script_sigs) {
        base::Bytes k = key.first.serialize().to_vector();
        base::append(k, key.second.span());
        list.add(in::kTapScriptSig, std::move(k), sig.serialize());
    }
    for (const auto& [block, leaf] : input.tap_scripts) {
        base::Bytes v = leaf.script.bytes;
        v.push_back(leaf.leaf_version);
        list.add(in::kTapLeafScript, block.serialize(), std::move(v));
    }
    for (const auto& [key, origin] : input.tap_key_origins) {
        list.add(in::kTapBip32Derivation, key_bytes(key), encode_tap_key_origin(origin));
    }
    if (input.tap_internal_key) list.add(in::kTapInternalKey, key_bytes(*input.tap_internal_key));
    if (input.tap_merkle_root) list.add(in::kTapMerkleRoot, input.tap_merkle_root->to_vector());
    list.add_extras(input.extras);
    write_psbt_map(w, list.take(), input.order);
}

void write_output(ByteWriter& w, const PsbtOutput& output) {
    PsbtPairList list;
    if (output.redeem_script) list.add(out::kRedeemScript, output.redeem_script->bytes);
    if (output.witness_script) list.add(out::kWitnessScript, output.witness_script->bytes);
    for (const auto& [key, source] : output.bip32_derivation) {
        list.add(out::kBip32Derivation, key.serialize(), encode_key_source(source));
    }
    if (output.amount) list.add_u64(out::kAmount, *output.amount);
    if (output.script) list.add(out::kScript, output.script->bytes);
    if (output.tap_internal_key)
        list.add(out::kTapInternalKey, key_bytes(*output.tap_internal_key));
    if (output.tap_tree) {
        ByteWriter o;
        for (const auto& leaf : *output.tap_tree) {
            o.u8(leaf.depth);
            o.u8(leaf.leaf_version);
            o.var_bytes(leaf.script.span());
        }
        list.add(out::kTapTree, o.take());
    }
    for (const auto& [key, origin] : output.tap_key_origins) {
        list.add(out::kTapBip32Derivation, key_bytes(key), encode_tap_key_origin(origin));
    }
    list.add_extras(output.extras);
    write_psbt_map(w, list.take(), output.order);
}

void write_global(ByteWriter& w, const Psbt& psbt) {
    PsbtPairList list;
    if (psbt.version == 0 && psbt.unsigned_tx) {
        list.add(global::kUnsignedTx, serialize_without_witness(*psbt.unsigned_tx));
    }
    for (const auto& [xpub, source] : psbt.xpubs) {
        list.add(global::kXpub, xpub.encode().to_vector(), encode_key_source(source));
    }
    if (psbt.version == 2) {
        auto compact = [](std::size_t n) {
            ByteWriter o;
            o.compact_size(n);
            return o.take();
        };
        list.add_u32(global::kTxVersion, psbt.tx_version);
        if (psbt.fallback_locktime)
            list.add_u32(global::kFallbackLocktime, *psbt.fallback_locktime);
        list.add(global::kInputCount, compact(psbt.inputs.size()));
        list.add(global::kOutputCount, compact(psbt.outputs.size()));
        if (psbt.tx_modifiable) list.add(global::kTxModifiable, base::Bytes{*psbt.tx_modifiable});
    }
    if (psbt.version != 0 || psbt.explicit_version.value)
        list.add_u32(global::kVersion, psbt.version);
    list.add_extras(psbt.extras);
    write_psbt_map(w, list.take(), psbt.order);
}

}  // namespace

std::expected<Psbt, Error> parse_psbt(base::ByteSpan bytes) {
    if (bytes.size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
        return std::unexpected(invalid_psbt("not a PSBT: no magic bytes"));
    }
    ByteReader reader(bytes.subspan(kMagic.size()));
    Psbt psbt;
    const auto counts = VM_TRY(read_global(VM_TRY(read_psbt_map(reader)), psbt));
    for (std::size_t i = 0; i < counts.inputs; ++i) {
        const PsbtFieldReader f(fmt::format("input {}", i), psbt.version);
        auto pairs = read_psbt_map(reader);
        if (!pairs) return std::unexpected(f.fail(pairs.error().what()));
        PsbtInput input;
        VM_TRY_VOID(read_input(f, std::move(*pairs), input));
        psbt.inputs.push_back(std::move(input));
    }
    for (std::size_t i = 0; i < counts.outputs; ++i) {
        const PsbtFieldReader f(fmt::format("output {}", i), psbt.version);
        auto pairs = read_psbt_map(reader);
        if (!pairs) return std::unexpected(f.fail(pairs.error().what()));
        PsbtOutput output;
        VM_TRY_VOID(read_output(f, std::move(*pairs), output));
        psbt.outputs.push_back(std::move(output));
    }
    VM_TRY_VOID(reader.expect_end());
    VM_TRY_VOID(check_maps(psbt));
    return psbt;
}

std::expected<Psbt, Error> parse_psbt_base64(std::string_view text) {
    auto bytes = codec::base64_decode(text);
    if (!bytes) return std::unexpected(invalid_psbt("invalid base64: " + bytes.error().what()));
    return parse_psbt(*bytes);
}

base::Bytes serialize(const Psbt& psbt) {
    ByteWriter w;
    w.bytes(kMagic);
    write_global(w, psbt);
    for (const auto& input : psbt.inputs) write_input(w, input);
    for (const auto& output : psbt.outputs) write_output(w, output);
    return w.take();
}

std::string to_base64(const Psbt& psbt) {
    return codec::base64_encode(serialize(psbt));
}

}  // namespace bitcoin
