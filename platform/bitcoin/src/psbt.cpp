/*
 * Reads and writes whole PSBTs. The global map comes first, since it gives the version and the
 * number of input and output maps that follow; rules that span several maps are checked once all
 * are read. Each map is read as raw key-value pairs, which become typed fields or, when no reader
 * claims them, extras. The key order is recorded beside the fields, and writing hands it to the
 * map writer together with the rebuilt pairs.
 */
#include "platform/bitcoin/src/psbt.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>

#include "platform/base/src/expected.h"
#include "platform/bitcoin/src/psbt_standard_fields.h"
#include "platform/codec/src/base64.h"

namespace bitcoin {
namespace {

constexpr std::array<std::uint8_t, 5> kMagic{'p', 's', 'b', 't', 0xff};

std::expected<void, Error> read_input(const PsbtFieldReader& f, std::vector<PsbtPair> pairs,
                                      PsbtInput& input) {
    // Taken before the loop, which moves the keys of unclaimed pairs into the extras.
    input.order = entry_order(pairs);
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
            case psbt_in::kWitnessUtxo:
                VM_TRY_VOID(f.no_key(pair, "witness UTXO"));
                input.witness_utxo = VM_TRY(
                    f.whole<TxOut>(v, "witness UTXO", [](ByteReader& r) { return read_txout(r); }));
                break;
            default:
                // False means the type is not a standard input field, and the pair is then kept as
                // an extra. A field that is recognised but malformed comes back as an error and
                // ends the parse.
                if (!VM_TRY(read_standard_input_field(f, pair, input))) {
                    VM_TRY_VOID(f.keep_extra(std::move(pair), input.extras));
                }
        }
    }
    return {};
}

std::expected<void, Error> read_output(const PsbtFieldReader& f, std::vector<PsbtPair> pairs,
                                       PsbtOutput& output) {
    // As for inputs, the keys are copied before any pair is moved away.
    output.order = entry_order(pairs);
    for (auto& pair : pairs) {
        if (!VM_TRY(read_standard_output_field(f, pair, output))) {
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
        if (pair.key.type != psbt_global::kVersion) continue;
        // The real version is still unknown, so 0 stands in; u32 checks only the key and the size
        // and does not consult it.
        const PsbtFieldReader f("global", 0);
        psbt.version = VM_TRY(f.u32(pair, "version"));
        psbt.explicit_version.value = true;
    }
    // A PSBT without a version field keeps the default 0 and passes.
    if (psbt.version != 0 && psbt.version != 2) {
        return std::unexpected(
            invalid_psbt(fmt::format("unsupported PSBT version {}", psbt.version)));
    }
    const PsbtFieldReader f("global", psbt.version);
    psbt.order = entry_order(pairs);
    PsbtV2Counts counts;
    for (auto& pair : pairs) {
        switch (pair.key.type) {
            case psbt_global::kUnsignedTx: {
                VM_TRY_VOID(f.version_is(0, "the unsigned transaction"));
                VM_TRY_VOID(f.no_key(pair, "unsigned transaction"));
                // In the network format a zero input count looks like the segwit marker, so a
                // transaction without inputs could be misread if the witness form were allowed.
                auto tx = parse_transaction(pair.value, /*allow_witness=*/false);
                if (!tx) return std::unexpected(f.fail("malformed unsigned transaction"));
                for (const auto& txin : tx->inputs) {
                    // Signatures belong in the input maps, so the transaction itself has to come
                    // with empty scripts and witnesses.
                    if (!txin.script_sig.empty() || !txin.witness.empty()) {
                        return std::unexpected(f.fail("the unsigned transaction has a scriptSig"));
                    }
                }
                psbt.unsigned_tx = std::move(*tx);
                break;
            }
            // The value was stored by the first pass; this case keeps the field from reaching the
            // default branch.
            case psbt_global::kVersion:
                VM_TRY_VOID(f.no_key(pair, "version"));
                break;
            default:
                if (!VM_TRY(read_standard_global_field(f, pair, psbt, counts))) {
                    VM_TRY_VOID(f.keep_extra(std::move(pair), psbt.extras));
                }
        }
    }
    // Version 0 has no count fields: a transaction with 2 inputs and 1 output is followed by two
    // input maps and one output map.
    if (psbt.version == 0) {
        if (!psbt.unsigned_tx) return std::unexpected(f.fail("no unsigned transaction"));
        return GlobalCounts{psbt.unsigned_tx->inputs.size(), psbt.unsigned_tx->outputs.size()};
    }
    // Has to come before the dereferences below, which rely on it to refuse missing counts or a
    // missing transaction version.
    VM_TRY_VOID(check_v2_counts(f, counts));
    psbt.tx_version = *counts.tx_version;
    return GlobalCounts{*counts.input_count, *counts.output_count};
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
            // The index is in range because parse_psbt reads one input map for each input of this
            // transaction.
            prevout = psbt.unsigned_tx->inputs[i].prevout;
        }
        if (input.non_witness_utxo) {
            // Hashing the supplied transaction ties it to the outpoint; without this, amounts and
            // scripts could be taken from an unrelated transaction.
            if (txid(*input.non_witness_utxo) != prevout.txid) {
                return std::unexpected(f.fail("the non-witness UTXO is not the spent transaction"));
            }
            // Indices start at 0, so with two outputs a vout of 2 is already refused.
            if (prevout.vout >= input.non_witness_utxo->outputs.size()) {
                return std::unexpected(
                    f.fail("the non-witness UTXO has no output at the spent index"));
            }
        }
    }
    // The version test in the condition skips the loop for version 0, whose amounts and scripts
    // are in the unsigned transaction.
    for (std::size_t i = 0; i < psbt.outputs.size() && psbt.version == 2; ++i) {
        const PsbtFieldReader f(fmt::format("output {}", i), psbt.version);
        if (!psbt.outputs[i].amount) return std::unexpected(f.fail("no amount"));
        if (!psbt.outputs[i].script) return std::unexpected(f.fail("no script"));
    }
    return {};
}

// Writing: each map's fields as pairs in canonical order, then the map writer restores the
// order they were read in.
void write_input(ByteWriter& w, const PsbtInput& input) {
    PsbtPairList list;
    if (input.non_witness_utxo)
        list.add(psbt_in::kNonWitnessUtxo, serialize(*input.non_witness_utxo));
    if (input.witness_utxo) {
        // A separate writer, because a pair's value is collected as its own byte string before the
        // map is written.
        ByteWriter o;
        write_txout(o, *input.witness_utxo);
        list.add(psbt_in::kWitnessUtxo, o.take());
    }
    // The order of these calls does not matter between types, since take() sorts the typed pairs.
    write_standard_input_fields(list, input);
    list.add_extras(input.extras);
    write_psbt_map(w, list.take(), input.order);
}

void write_output(ByteWriter& w, const PsbtOutput& output) {
    PsbtPairList list;
    write_standard_output_fields(list, output);
    list.add_extras(output.extras);
    write_psbt_map(w, list.take(), output.order);
}

void write_global(ByteWriter& w, const Psbt& psbt) {
    PsbtPairList list;
    if (psbt.version == 0 && psbt.unsigned_tx) {
        list.add(psbt_global::kUnsignedTx, serialize_without_witness(*psbt.unsigned_tx));
    }
    write_standard_global_fields(list, psbt, psbt.version == 2);
    // Version 2 is always written. Version 0 is written only when the field was present on
    // reading, so that an unchanged PSBT gives back its bytes.
    if (psbt.version != 0 || psbt.explicit_version.value)
        list.add_u32(psbt_global::kVersion, psbt.version);
    list.add_extras(psbt.extras);
    write_psbt_map(w, list.take(), psbt.order);
}

}  // namespace

std::expected<Psbt, Error> parse_psbt(base::ByteSpan bytes) {
    // The size is tested first because std::equal reads five bytes from the start of the input.
    if (bytes.size() < kMagic.size() || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
        return std::unexpected(invalid_psbt("not a PSBT: no magic bytes"));
    }
    ByteReader reader(bytes.subspan(kMagic.size()));
    Psbt psbt;
    // Sets psbt.version as well as the counts, so it must finish before the field readers below
    // are made.
    const auto counts = VM_TRY(read_global(VM_TRY(read_psbt_map(reader)), psbt));
    for (std::size_t i = 0; i < counts.inputs; ++i) {
        const PsbtFieldReader f(fmt::format("input {}", i), psbt.version);
        auto pairs = read_psbt_map(reader);
        // Wrapped again so that the message names the map, such as "input 3", as field errors do.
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
    // Bytes after the last output map are refused, including any map beyond the counts.
    VM_TRY_VOID(reader.expect_end());
    VM_TRY_VOID(check_maps(psbt));
    return psbt;
}

std::expected<Psbt, Error> parse_psbt_base64(std::string_view text) {
    auto bytes = codec::base64_decode(text);
    if (!bytes) return std::unexpected(invalid_psbt("invalid base64: " + bytes.error().what()));
    return parse_psbt(*bytes);
}

// Writes what it is given without checking it. One map is written per element of the vectors, so a
// caller changing version 0 inputs or outputs must change the unsigned transaction to match, or
// parsing will expect another number of maps.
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
