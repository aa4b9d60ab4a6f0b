/*
 * Tests the PSET parser, writer and the functions that build a transaction from one. Generated
 * vectors check the real shapes against their JSON summaries, while fixture::full_pset covers
 * fields that those lack. Malformed input is made one level lower: read_maps splits the bytes into
 * raw key-value maps, a case edits them, and write_maps joins them again without the field checks.
 * Maps run in file order, global first, then inputs, then outputs, and the tests address them by
 * that position.
 */
#include "platform/elements/src/pset.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/byte_stream.h"
#include "platform/bitcoin/src/psbt_fields.h"
#include "platform/codec/src/base64.h"
#include "platform/elements/src/network.h"
#include "platform/elements/src/unblind.h"
#include "platform/elements/tests/pset_fixture.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using elements::Error;
using elements::Pset;
using vector_loader::fixed;
using vector_loader::hex;
using vector_loader::load;

using Maps = std::vector<std::vector<bitcoin::PsbtPair>>;

// The maps of a PSET's bytes, to change below the level of its fields.
Maps read_maps(const base::Bytes& bytes) {
    // Skips the four letters of the magic and the 0xff after them, so the bytes must be those of a
    // PSET with its magic intact.
    bitcoin::ByteReader r(base::ByteSpan(bytes).subspan(5));
    // With one input and one output, maps[1] is the input and maps[2] the output. With two inputs,
    // as in full_pset, the outputs start at maps[3].
    Maps maps;
    while (!r.empty()) maps.push_back(*bitcoin::read_psbt_map(r));
    return maps;
}

// The inverse of read_maps. The order passed along is taken from the map itself, so an entry stays
// where a test put it, and duplicate or missing entries are written just as they are.
base::Bytes write_maps(const Maps& maps, std::string_view magic = "pset") {
    bitcoin::ByteWriter w;
    w.bytes(base::to_bytes(magic));
    w.u8(0xff);
    for (const auto& map : maps) bitcoin::write_psbt_map(w, map, bitcoin::entry_order(map));
    return w.take();
}

// The pair of key type `type` (and Liquid subtype `subtype`) in `map`.
bitcoin::PsbtPair& pair_of(std::vector<bitcoin::PsbtPair>& map, std::uint64_t type,
                           std::optional<std::uint64_t> subtype = std::nullopt) {
    // Returns the first match. A subtype is decoded just for pairs whose type already matches, so
    // it may be asked for only with the proprietary type, whose key data has that layout.
    for (auto& pair : map) {
        if (pair.key.type != type) continue;
        if (subtype && bitcoin::ProprietaryKey::decode(pair.key.data)->subtype != *subtype)
            continue;
        return pair;
    }
    // The function has to return a reference, so ASSERT macros cannot be used. It records a
    // failure and hands out the first pair, which requires a map with at least one.
    ADD_FAILURE() << "no pair of type " << type;
    return map.front();
}

// Removes all pairs of the type. With the proprietary type that means each Liquid field of the map
// at once.
void erase_pair(std::vector<bitcoin::PsbtPair>& map, std::uint64_t type) {
    std::erase_if(map, [&](const auto& p) { return p.key.type == type; });
}

base::Bytes case_bytes(const nlohmann::json& c) {
    return *codec::base64_decode(c["base64"].get<std::string>());
}

// Builds the secrets that unblinding should give. Blinders that the vector does not name stay at
// their defaults, and the presence of the asset blinder stands for both.
elements::TxOutSecrets secrets_of(const nlohmann::json& s) {
    elements::TxOutSecrets out;
    out.asset = *elements::AssetId::parse(s["asset_id_display"].get<std::string>());
    // The amount may be text or a number in the JSON; either way the full 64 bits are read.
    out.value = s["value"].is_string() ? std::stoull(s["value"].get<std::string>())
                                       : s["value"].get<std::uint64_t>();
    if (s.contains("asset_blinder_display")) {
        // Blinders are written in display order, so their bytes are reversed into the order that
        // the scalar holds.
        out.asset_blinder = *base::from_hex_fixed<secp::Scalar>(
            s["asset_blinder_display"].get<std::string>(), /*reversed=*/true);
        out.value_blinder = *base::from_hex_fixed<secp::Scalar>(
            s["value_blinder_display"].get<std::string>(), /*reversed=*/true);
    }
    return out;
}

// Serializes the value with its prefix byte, so explicit, committed and null forms compare through
// one string and a wrong form shows as well as a wrong value.
std::string hex_of(const elements::ConfidentialAsset& a) {
    return base::to_hex(elements::serialize(a));
}
std::string hex_of(const elements::ConfidentialValue& v) {
    return base::to_hex(elements::serialize(v));
}
std::string hex_of(const elements::ConfidentialNonce& n) {
    return base::to_hex(elements::serialize(n));
}

// Compares one input with its summary and, if the spent output is confidential, opens it with the
// vector's key. An ASSERT in here ends this function and not the calling test, so the inputs after
// it are still checked.
void check_input(const Pset& pset, std::size_t i, const nlohmann::json& expected) {
    SCOPED_TRACE(testing::Message() << "input " << i);
    const auto& input = pset.inputs[i];
    EXPECT_EQ(input.previous_txid->to_string(), expected["previous_txid_display"]);
    EXPECT_EQ(input.output_index, expected["previous_vout"].get<std::uint32_t>());
    EXPECT_EQ(input.sequence, expected["sequence"].get<std::uint32_t>());
    EXPECT_EQ(input.sighash_type, expected["sighash_type"].get<std::uint32_t>());
    const auto& utxo = expected["witness_utxo"];
    ASSERT_TRUE(input.witness_utxo);
    EXPECT_EQ(base::to_hex(input.witness_utxo->script_pubkey.span()), utxo["script_pubkey"]);
    EXPECT_EQ(hex_of(input.witness_utxo->asset), utxo["asset"]);
    EXPECT_EQ(hex_of(input.witness_utxo->value), utxo["value"]);
    EXPECT_EQ(hex_of(input.witness_utxo->nonce), utxo["nonce"]);
    const auto& s = expected["spent_secrets"];
    if (!expected["spent_output_confidential"].get<bool>()) {
        // An explicit output has nothing to open; its amount is compared and the check ends.
        EXPECT_EQ(*input.witness_utxo->value.explicit_value(), s["value"].get<std::uint64_t>());
        return;
    }
    // The spent output opens with its range proof, which the PSET carries beside it.
    ASSERT_TRUE(input.utxo_range_proof);
    // Unblinding reads the range proof from the output's witness, which a witness UTXO in a PSET
    // does not include. The proof is put into a copy, so the PSET under test stays as parsed.
    auto spent = *input.witness_utxo;
    spent.witness.range_proof = *input.utxo_range_proof;
    auto opened = elements::unblind(spent, *secp::SecretKey::parse(hex(s["blinding_private_key"])));
    ASSERT_TRUE(opened) << opened.error().what();
    EXPECT_EQ(*opened, secrets_of(s));
}

// Compares one output with its summary, reading the PSET for its fields and the built transaction
// for what a verifier would see. The transaction must come from the same PSET, since both are
// indexed by i.
void check_output(const Pset& pset, const elements::Transaction& tx, std::size_t i,
                  const nlohmann::json& expected) {
    SCOPED_TRACE(testing::Message() << "output " << i);
    const auto& output = pset.outputs[i];
    EXPECT_EQ(base::to_hex(output.script->span()), expected["script_pubkey"]);
    EXPECT_EQ(output.asset->to_string(), expected["asset_id_display"]);
    EXPECT_EQ(output.amount, expected["value"].get<std::uint64_t>());
    EXPECT_EQ(output.blinder_index, expected["blinder_index"].get<std::uint32_t>());
    EXPECT_EQ(output.is_blinded(), expected["blinded"].get<bool>());
    // Whether an output is the fee is asked of the transaction's output, so this also checks that
    // its script was carried over.
    EXPECT_EQ(tx.outputs[i].is_fee(), expected["is_fee"].get<bool>());
    if (expected["blinding_public_key"].is_null()) {
        EXPECT_FALSE(output.blinding_key);
    } else {
        ASSERT_TRUE(output.blinding_key);
        EXPECT_EQ(base::to_hex(output.blinding_key->serialize().span()),
                  expected["blinding_public_key"]);
    }
    // The commitments and the ECDH key below are dereferenced, and they exist only once an output
    // is blinded.
    if (!expected["blinded"].get<bool>()) return;
    EXPECT_EQ(base::to_hex(output.value_commitment->span()), expected["value_commitment"]);
    EXPECT_EQ(base::to_hex(output.asset_commitment->span()), expected["asset_commitment"]);
    EXPECT_EQ(base::to_hex(output.ecdh_key->serialize().span()), expected["ecdh_public_key"]);
    EXPECT_EQ(output.blind_value_proof.has_value(), expected["has_blind_value_proof"]);
    EXPECT_EQ(output.blind_asset_proof.has_value(), expected["has_blind_asset_proof"]);
    // The transaction's output is opened, not the PSET's fields, so the check fails if the nonce,
    // a commitment or the range proof did not reach the transaction.
    auto opened = elements::unblind(tx.outputs[i],
                                    *secp::SecretKey::parse(hex(expected["blinding_private_key"])));
    ASSERT_TRUE(opened) << opened.error().what();
    EXPECT_EQ(*opened, secrets_of(expected["unblinded"]));
}

TEST(Pset, GeneratedPsetsRoundTripAndMatchTheirSummaries) {
    const auto vectors = load("liquid-generated/pset.json");
    for (const auto& c : vectors["cases"]) {
        SCOPED_TRACE(c["id"].get<std::string>());
        const std::string text = c["base64"].get<std::string>();
        auto pset = elements::parse_pset_base64(text);
        ASSERT_TRUE(pset) << pset.error().what();
        // Compared as text, so reordered entries or a length written differently fail even where
        // the fields are equal.
        EXPECT_EQ(elements::to_base64(*pset), text);

        const auto& summary = c["summary"];
        EXPECT_EQ(pset->tx_version, summary["tx_version"].get<std::uint32_t>());
        EXPECT_EQ(pset->fallback_locktime, summary["fallback_locktime"].get<std::uint32_t>());
        EXPECT_EQ(elements::compute_lock_time(*pset), summary["locktime"].get<std::uint32_t>());
        ASSERT_EQ(pset->inputs.size(), summary["input_count"].get<std::size_t>());
        ASSERT_EQ(pset->outputs.size(), summary["output_count"].get<std::size_t>());

        // Every map keeps its entries in the order of the file.
        const auto& maps = summary["raw"]["maps"];
        // Lined up with the summary's raw maps: global, then inputs, then outputs. A different
        // order here would compare unrelated maps.
        std::vector<const elements::PsbtEntryOrder*> orders{&pset->order};
        for (const auto& input : pset->inputs) orders.push_back(&input.order);
        for (const auto& output : pset->outputs) orders.push_back(&output.order);
        ASSERT_EQ(maps.size(), orders.size());
        for (std::size_t m = 0; m < maps.size(); ++m) {
            ASSERT_EQ(orders[m]->keys.size(), maps[m].size()) << "map " << m;
            for (std::size_t k = 0; k < maps[m].size(); ++k) {
                // Rebuilds a key as it stands in the file without its length prefix: the type as a
                // compact size, then the key data. A field of type 0x0e with no key data gives
                // "0e".
                bitcoin::ByteWriter key;
                key.compact_size(orders[m]->keys[k].type);
                key.bytes(orders[m]->keys[k].data);
                EXPECT_EQ(base::to_hex(key.data()), maps[m][k]["key"]) << "map " << m;
            }
        }

        auto tx = elements::unsigned_transaction(*pset);
        ASSERT_TRUE(tx) << tx.error().what();
        for (std::size_t i = 0; i < pset->inputs.size(); ++i) {
            check_input(*pset, i, summary["inputs"][i]);
        }
        // The summary gives one flag for the whole PSET, so it is set as soon as one output still
        // needs blinding.
        bool needs_blinding = false;
        for (std::size_t i = 0; i < pset->outputs.size(); ++i) {
            check_output(*pset, *tx, i, summary["outputs"][i]);
            needs_blinding = needs_blinding || pset->outputs[i].needs_blinding();
        }
        EXPECT_EQ(needs_blinding, summary["needs_blinding"].get<bool>());
        // A null hex marks a PSET that is not blinded yet. Its transaction can be checked by txid
        // alone, against the id from before blinding.
        if (c["unsigned_tx_hex"].is_null()) {
            EXPECT_EQ(elements::txid(*tx).to_string(), c["unsigned_txid_before_blinding"]);
        } else {
            EXPECT_EQ(base::to_hex(elements::serialize(*tx)), c["unsigned_tx_hex"]);
            EXPECT_EQ(elements::txid(*tx).to_string(), c["unsigned_txid"]);
        }
    }
}

// Each field of every map is written and read back, and deep equality sees a change in any.
TEST(Pset, KeepsEveryFieldThroughARoundTrip) {
    const Pset pset = fixture::full_pset();
    const auto bytes = elements::serialize(pset);
    auto parsed = elements::parse_pset(bytes);
    ASSERT_TRUE(parsed) << parsed.error().what();
    EXPECT_EQ(*parsed, pset);
    // Field equality does not look at everything that is written, so the bytes are compared too.
    EXPECT_EQ(elements::serialize(*parsed), bytes);

    using Change = std::function<void(Pset&)>;
    // Each change touches one field and must leave a PSET that still parses. So commitments are
    // altered past their first byte, which tells their kind, and proofs are altered where they are
    // not checked against a value. Clearing the asset proof leaves it set but empty, and it has to
    // be read back that way and not as absent.
    const std::vector<std::pair<const char*, Change>> changes = {
        {"scalar", [](Pset& p) { p.scalars.insert(fixture::filled<base::ByteArray<32>>(1)); }},
        {"liquid flags", [](Pset& p) { p.elements_tx_modifiable = 0x00; }},
        {"xpub origin", [](Pset& p) { p.xpubs.begin()->second = fixture::key_source("m/1"); }},
        {"sighash", [](Pset& p) { p.inputs[0].sighash_type = 0x83; }},
        {"issuance value", [](Pset& p) { p.inputs[0].issuance_value = 5'001; }},
        {"issuance proof", [](Pset& p) { p.inputs[0].issuance_value_range_proof->push_back(0); }},
        {"keys proof", [](Pset& p) { p.inputs[0].issuance_keys_range_proof.reset(); }},
        {"keys commitment",
         [](Pset& p) { (*p.inputs[0].issuance_inflation_keys_commitment)[5] ^= 1; }},
        {"nonce", [](Pset& p) { (*p.inputs[0].issuance_blinding_nonce)[0] ^= 1; }},
        {"entropy", [](Pset& p) { (*p.inputs[0].issuance_asset_entropy)[0] ^= 1; }},
        {"issuance blind proof", [](Pset& p) { p.inputs[0].issuance_blind_value_proof.reset(); }},
        {"keys blind proof",
         [](Pset& p) { p.inputs[0].issuance_blind_inflation_keys_proof->back() ^= 1; }},
        {"blinded issuance", [](Pset& p) { p.inputs[0].blinded_issuance = 0; }},
        {"utxo proof", [](Pset& p) { p.inputs[0].utxo_range_proof->front() ^= 1; }},
        {"explicit value", [](Pset& p) { p.inputs[0].explicit_value = 999; }},
        {"value proof", [](Pset& p) { p.inputs[0].value_proof.reset(); }},
        {"explicit asset", [](Pset& p) { (*p.inputs[0].explicit_asset)[0] ^= 1; }},
        {"asset proof", [](Pset& p) { p.inputs[0].asset_proof->clear(); }},
        {"input extra", [](Pset& p) { p.inputs[0].extras[0].value = {0x03}; }},
        {"pegin tx", [](Pset& p) { p.inputs[1].pegin_tx->outputs[0].value += 1; }},
        {"pegin proof", [](Pset& p) { p.inputs[1].pegin_txout_proof.reset(); }},
        {"pegin genesis", [](Pset& p) { (*p.inputs[1].pegin_genesis_hash)[0] ^= 1; }},
        {"claim script", [](Pset& p) { p.inputs[1].pegin_claim_script->bytes.push_back(0); }},
        {"pegin value", [](Pset& p) { p.inputs[1].pegin_value = 1; }},
        {"pegin witness", [](Pset& p) { p.inputs[1].pegin_witness->pop_back(); }},
        {"tap key sig", [](Pset& p) { p.inputs[1].tap_key_sig->sighash_type.reset(); }},
        {"merkle root", [](Pset& p) { p.inputs[1].tap_merkle_root.reset(); }},
        {"value commitment", [](Pset& p) { (*p.outputs[0].value_commitment)[1] ^= 1; }},
        {"asset", [](Pset& p) { (*p.outputs[0].asset)[31] ^= 1; }},
        {"asset commitment", [](Pset& p) { p.outputs[1].asset_commitment.reset(); }},
        {"range proof", [](Pset& p) { p.outputs[0].value_range_proof->push_back(1); }},
        {"surjection proof", [](Pset& p) { p.outputs[0].asset_surjection_proof.reset(); }},
        {"blinding key", [](Pset& p) { p.outputs[0].blinding_key = fixture::point(20); }},
        {"ecdh key", [](Pset& p) { p.outputs[0].ecdh_key.reset(); }},
        {"blinder index", [](Pset& p) { p.outputs[0].blinder_index = 1; }},
        {"blind value proof", [](Pset& p) { p.outputs[0].blind_value_proof->front() ^= 1; }},
        {"blind asset proof", [](Pset& p) { p.outputs[0].blind_asset_proof.reset(); }},
        {"tap tree", [](Pset& p) { p.outputs[0].tap_tree->front().script.bytes.push_back(0); }},
        {"output extra", [](Pset& p) { p.outputs[0].extras.clear(); }},
        {"amount", [](Pset& p) { p.outputs[1].amount = 251; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        Pset changed = pset;
        change(changed);
        // This must come before the reread check. If equality ignored the field, the later
        // comparison would pass even when the writer had dropped it.
        EXPECT_NE(changed, pset);
        auto reread = elements::parse_pset(elements::serialize(changed));
        ASSERT_TRUE(reread) << reread.error().what();
        EXPECT_EQ(*reread, changed);
    }
}

TEST(Pset, BuildsTheTransactionFromItsFields) {
    // The full fixture mixes explicit and committed fields, so the expectations below show which
    // form is chosen and which fields stay out of an unsigned transaction.
    const Pset pset = fixture::full_pset();
    auto tx = elements::unsigned_transaction(pset);
    ASSERT_TRUE(tx) << tx.error().what();
    // Both required lock kinds are given by the first input, which accepts either: the height
    // wins over the fallback.
    EXPECT_EQ(tx->lock_time, 800'000u);

    const auto& issuing = tx->inputs[0];
    ASSERT_TRUE(issuing.issuance);
    EXPECT_EQ(issuing.issuance->amount, elements::ConfidentialValue(std::uint64_t{5'000}));
    EXPECT_EQ(issuing.issuance->inflation_keys,
              elements::ConfidentialValue(*pset.inputs[0].issuance_inflation_keys_commitment));
    // The nonce and entropy go in unchanged: building the transaction copies them and derives no
    // ids.
    EXPECT_EQ(issuing.issuance->blinding_nonce, *pset.inputs[0].issuance_blinding_nonce);
    EXPECT_EQ(issuing.witness.issuance_amount_range_proof,
              *pset.inputs[0].issuance_value_range_proof);
    // The fixture's input does carry a final witness, so an empty one here shows that it was left
    // out on purpose and not for lack of data.
    EXPECT_TRUE(issuing.witness.script_witness.empty());  // no signatures in it
    EXPECT_FALSE(issuing.is_pegin);
    EXPECT_EQ(issuing.sequence, 0xfffffffeu);
    EXPECT_TRUE(tx->inputs[1].is_pegin);
    EXPECT_FALSE(tx->inputs[1].issuance);
    EXPECT_EQ(tx->inputs[1].witness.pegin_witness, *pset.inputs[1].pegin_witness);
    // The peg-in input sets no sequence and gets the default 0xffffffff, while the first input's
    // own 0xfffffffe is kept.
    EXPECT_EQ(tx->inputs[1].sequence, 0xffffffffu);

    // The commitments go in where an output has both forms; the ECDH key is its nonce.
    const auto& blinded = tx->outputs[0];
    EXPECT_EQ(blinded.value, elements::ConfidentialValue(*pset.outputs[0].value_commitment));
    EXPECT_EQ(blinded.asset, elements::ConfidentialAsset(*pset.outputs[0].asset));
    EXPECT_EQ(base::to_hex(elements::serialize(blinded.nonce)),
              base::to_hex(pset.outputs[0].ecdh_key->serialize().span()));
    EXPECT_EQ(blinded.witness.range_proof, *pset.outputs[0].value_range_proof);
    EXPECT_EQ(blinded.witness.surjection_proof, *pset.outputs[0].asset_surjection_proof);
    // This output has an explicit asset as well, and the commitment wins. It has no ECDH key, so
    // its nonce is null.
    EXPECT_EQ(tx->outputs[1].asset, elements::ConfidentialAsset(*pset.outputs[1].asset_commitment));
    EXPECT_TRUE(tx->outputs[1].nonce.is_null());

    // An output taken from a transaction gives back the same output.
    EXPECT_EQ(elements::unsigned_transaction([&] {
                  // Replaces the first output by one made from the transaction alone. It loses
                  // fields such as the blinding key and the key origins, so equality shows that
                  // the built output does not depend on them.
                  Pset copy = pset;
                  copy.outputs[0] = elements::pset_output(blinded);
                  return copy;
              }())
                  ->outputs[0],
              blinded);
}

TEST(Pset, ComputesLockTimes) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> required;  // (height, time), 0: none
        std::optional<std::uint32_t> fallback;
        std::optional<std::uint32_t> lock_time;  // none: refused
    };
    // The fallback counts only when no input requires a lock. Otherwise a kind is usable if each
    // input with a requirement gives it, and its largest value is taken: {10, 600'000'000} and
    // {15, 0} share the height, so the result is 15. If both kinds are usable the height wins; if
    // neither is, there is no valid lock time and the call fails.
    const std::vector<Case> cases = {
        {"fallback", {{0, 0}}, 123, 123},
        {"no fallback", {}, std::nullopt, 0},
        {"largest height", {{10, 0}, {20, 0}, {0, 0}}, 5, 20},
        {"largest time", {{0, 600'000'000}, {0, 700'000'000}}, 5, 700'000'000},
        {"height where both allowed", {{10, 600'000'000}, {15, 0}}, std::nullopt, 15},
        {"time where one input needs it", {{10, 600'000'000}, {0, 650'000'000}}, 1, 650'000'000},
        {"both kinds needed", {{10, 0}, {0, 600'000'000}}, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pset pset;
        pset.fallback_locktime = c.fallback;
        for (auto [height, time] : c.required) {
            elements::PsetInput input;
            // A zero from the table is stored as it is, so compute_lock_time has to read zero as
            // no requirement. In the first case {0, 0} therefore falls through to the fallback,
            // 123.
            input.required_height_locktime = height;
            input.required_time_locktime = time;
            pset.inputs.push_back(input);
        }
        auto lock_time = elements::compute_lock_time(pset);
        if (c.lock_time) {
            EXPECT_EQ(lock_time, *c.lock_time);
        } else {
            ASSERT_FALSE(lock_time);
            EXPECT_EQ(lock_time.error().kind, Error::Kind::InvalidPset);
        }
    }
}

TEST(Pset, ExtractsTheFinalTransactionOnlyWhenEveryInputIsFinal) {
    // Input 0 of the fixture already has its final scripts and input 1 has none, so the refusal
    // has to name input 1.
    Pset pset = fixture::full_pset();
    auto unfinished = elements::extract_transaction(pset);
    ASSERT_FALSE(unfinished);
    EXPECT_EQ(unfinished.error(),
              Error(Error::Kind::NotFinalized, "input 1 is not finalized", std::size_t{1}));

    // A final witness alone is enough; the script signature may stay unset and comes out empty
    // below. The bytes are filler, so this also shows that extraction does not verify signatures.
    pset.inputs[1].final_script_witness = elements::Witness{base::Bytes(64, 0x55)};
    auto tx = elements::extract_transaction(pset);
    ASSERT_TRUE(tx) << tx.error().what();
    EXPECT_EQ(tx->inputs[0].script_sig, *pset.inputs[0].final_script_sig);
    EXPECT_EQ(tx->inputs[0].witness.script_witness, *pset.inputs[0].final_script_witness);
    EXPECT_TRUE(tx->inputs[1].script_sig.empty());
    EXPECT_EQ(tx->inputs[1].witness.script_witness, *pset.inputs[1].final_script_witness);
    // The peg-in witness and the issuance proofs stay beside the signatures.
    EXPECT_EQ(tx->inputs[1].witness.pegin_witness, *pset.inputs[1].pegin_witness);
}

// Liquid's proprietary entries of no known field, and those of other identifiers, stay where
// they were; the genesis hash is one of them, read only when it is 32 bytes long.
TEST(Pset, KeepsProprietaryRecordsAndReadsTheGenesisHash) {
    const auto elip100 = load("elips/elip-0100/test-vectors.json")["valid"];
    const auto metadata_key = hex(elip100["asset_metadata_record"]["key"]);
    const auto metadata_value = hex(elip100["asset_metadata_record"]["value"]);
    Pset pset = fixture::full_pset();
    // The fixture has a global map without this entry, so absence is tested before anything is
    // added.
    EXPECT_FALSE(elements::genesis_hash(pset));

    // The asset-metadata record of ELIP-100 goes in the global map; the asset blinder record of
    // ELIP-102 in an output, whose identifier is not ours.
    auto maps = read_maps(elements::serialize(pset));
    // The vector's key starts with its type byte, 0xfc. PsbtPair holds the type apart from the key
    // data, so the data begins one byte later.
    maps[0].push_back({{0xfc, {metadata_key.begin() + 1, metadata_key.end()}}, metadata_value});
    // Key layout: the type fc, the identifier's length 0d, that is 13 bytes, the identifier, and
    // the subtype 00.
    const auto abf_key = *base::from_hex("fc0d707365745f6c6971756964657800");
    const auto abf =
        *base::from_hex("3311111111111111111111111111111111111111111111111111111111111111");
    // Index 3 is the first output, after the global map and two inputs. The record goes in at the
    // front, ahead of the known fields, so the byte comparison below fails if the writer moves
    // foreign entries to the end.
    maps[3].insert(maps[3].begin(), {{0xfc, {abf_key.begin() + 1, abf_key.end()}}, abf});
    const auto bytes = write_maps(maps);

    auto parsed = elements::parse_pset(bytes);
    ASSERT_TRUE(parsed) << parsed.error().what();
    EXPECT_EQ(elements::serialize(*parsed), bytes);
    ASSERT_EQ(parsed->extras.size(), 1u);
    EXPECT_EQ(base::to_hex(parsed->extras[0].proprietary->identifier), "707365745f687777");
    EXPECT_EQ(parsed->extras[0].value, metadata_value);
    // The record precedes the fixture's own extra entry, since extras keep the order in which they
    // were read.
    EXPECT_EQ(parsed->outputs[0].extras.front().value, abf);

    const auto liquid = elements::network_params(elements::Network::Liquid).genesis_block_hash;
    // The hash is set on the parsed PSET, so it joins an existing list of extras and must leave
    // the metadata record alone.
    elements::set_genesis_hash(*parsed, liquid);
    EXPECT_EQ(elements::genesis_hash(*parsed), liquid);
    auto with_hash = elements::parse_pset(elements::serialize(*parsed));
    ASSERT_TRUE(with_hash);
    EXPECT_EQ(elements::genesis_hash(*with_hash), liquid);
    // Its key is Liquid's global subtype 2 with no key data, its value the internal order.
    EXPECT_NE(base::to_hex(elements::serialize(*with_hash))
                  .find("07fc047073657402"
                        "20" +
                        base::to_hex(liquid.span())),
              std::string::npos);
    // Nothing but this entry was added: one byte of key length, 7 of key, one of value length and
    // 32 of value, 41 in all.
    EXPECT_EQ(elements::serialize(*with_hash).size(), bytes.size() + 1 + 7 + 1 + 32);

    // Set again, it replaces the entry; a value of another length counts as absent.
    elements::set_genesis_hash(*with_hash, fixture::filled<elements::BlockHash>(9));
    // Still two, the metadata record and the genesis hash. Appending without replacing would give
    // three, and duplicate keys are refused on parsing.
    EXPECT_EQ(with_hash->extras.size(), 2u);
    // Cuts the value to 31 bytes. The reader then reports no hash, while the parser keeps the
    // entry and raises no error.
    with_hash->extras.back().value.pop_back();
    EXPECT_FALSE(elements::genesis_hash(*with_hash));
    EXPECT_TRUE(elements::parse_pset(elements::serialize(*with_hash)));
}

// A malformed PSET and the exact error it must give. The bytes are built by a function that runs
// with its case, so a failure while building them is reported under the case's name. The index is
// empty when the error concerns the global map or the data as a whole.
struct RefusedCase {
    const char* name;
    std::function<base::Bytes()> bytes;
    std::string error;
    std::optional<std::size_t> index;
};

TEST(Pset, RefusesMalformedPsets) {
    const auto vectors = load("liquid-generated/pset.json");
    const auto plain = case_bytes(vectors["cases"][8]);    // one input, one explicit output
    const auto blinded = case_bytes(vectors["cases"][3]);  // two blinded outputs, then the fee
    // Makes a function that applies a change to the raw maps of a PSET. It captures the bytes and
    // the change by value, because it runs after the arguments of this call are gone.
    auto edit = [](const base::Bytes& bytes, std::function<void(Maps&)> change) {
        return [=] {
            Maps maps = read_maps(bytes);
            change(maps);
            return write_maps(maps);
        };
    };
    // Flips one bit and keeps the length, so a proof still has its size and fails on verification,
    // not on a length check.
    auto flip_last = [](bitcoin::PsbtPair& pair) { pair.value.back() ^= 0x01; };
    // The key type of proprietary entries, under which the Liquid fields are told apart by
    // subtype. Being constexpr, it can be used in the lambdas below that capture nothing.
    constexpr std::uint64_t kLiquid = 0xfc;
    // Each row breaks one rule, so that the expected message can come from no other. Two inputs
    // precede the outputs in the blinded PSET, so m[3] there is output 0 and m[4] output 1. Its
    // last rows alter either a proof or the amount or asset it speaks for, since the parser must
    // notice a mismatch from both sides.
    const std::vector<RefusedCase> cases = {
        {"duplicate key", edit(plain, [](Maps& m) { m[1].push_back(m[1][1]); }),
         "input 0: duplicate key", 0},
        {"truncated", [&] { return base::Bytes(plain.begin(), plain.end() - 1); },
         "output 0: unexpected end of data", 0},
        {"trailing bytes",
         [&] {
             // The counts in the global map say where the last map ends. One more zero byte would
             // read as an empty map, so the parser has to stop at the counts and refuse the rest.
             auto b = plain;
             b.push_back(0x00);
             return b;
         },
         "bytes after the last map", std::nullopt},
        {"Bitcoin magic",
         [&] {
             auto b = plain;
             // Turns the third letter of the magic from e into b, which makes it the magic of a
             // Bitcoin PSBT. That gets its own message, apart from bytes with no magic.
             b[2] = 'b';
             return b;
         },
         "not a PSET: a Bitcoin PSBT", std::nullopt},
        {"no magic",
         [] {
             // Two bytes, fewer than the magic itself, so the length must be checked before the
             // comparison.
             return base::Bytes{0x70, 0x73};
         },
         "not a PSET: no magic bytes", std::nullopt},
        {"no input count", edit(plain, [](Maps& m) { erase_pair(m[0], 0x04); }),
         "global: no input count", std::nullopt},
        {"no transaction version", edit(plain, [](Maps& m) { erase_pair(m[0], 0x02); }),
         "global: no transaction version", std::nullopt},
        {"no version", edit(plain, [](Maps& m) { erase_pair(m[0], 0xfb); }), "global: no version",
         std::nullopt},
        {"version 0", edit(plain, [](Maps& m) { pair_of(m[0], 0xfb).value[0] = 0; }),
         "global: unsupported PSET version 0", std::nullopt},
        {"unsigned transaction",
         edit(plain,
              [](Maps& m) {
                  m[0].push_back({{0x00, {}}, {0x00}});
              }),
         "global: a PSET carries no unsigned transaction", std::nullopt},
        {"no previous txid", edit(plain, [](Maps& m) { erase_pair(m[1], 0x0e); }),
         "input 0: no previous txid", 0},
        {"no output index", edit(plain, [](Maps& m) { erase_pair(m[1], 0x0f); }),
         "input 0: no output index", 0},
        {"output index beyond 30 bits",
         edit(plain,
              [](Maps& m) {
                  // Little-endian for 0x7fffffff: bit 30 is set, so it no longer fits in 30 bits.
                  // Elements uses the two bits above for flags on the serialized outpoint index.
                  pair_of(m[1], 0x0f).value = {0xff, 0xff, 0xff, 0x7f};
              }),
         "input 0: an output index beyond 30 bits", 0},
        {"time lock below its range",
         edit(plain,
              [](Maps& m) {
                  // Little-endian for 1. A lock time below 500,000,000 means a block height, so it
                  // cannot be a required time.
                  pair_of(m[1], 0x11).value = {0x01, 0, 0, 0};
              }),
         "input 0: a required time lock below 500000000", 0},
        {"no script", edit(plain, [](Maps& m) { erase_pair(m[2], 0x04); }), "output 0: no script",
         0},
        {"no amount", edit(plain, [](Maps& m) { erase_pair(m[2], 0x03); }), "output 0: no amount",
         0},
        {"no asset", edit(plain, [](Maps& m) { erase_pair(m[2], kLiquid); }), "output 0: no asset",
         0},
        {"asset of 31 bytes",
         edit(plain, [](Maps& m) { pair_of(m[2], kLiquid, 0x02).value.pop_back(); }),
         "output 0: the asset is not 32 bytes", 0},
        {"Liquid field with key data",
         edit(plain, [](Maps& m) { pair_of(m[2], kLiquid, 0x08).key.data.push_back(0); }),
         "output 0: the blinder index key has key data", 0},
        {"witness UTXO with bytes after it",
         edit(plain, [](Maps& m) { pair_of(m[1], 0x01).value.push_back(0); }),
         "input 0: malformed witness UTXO", 0},
        {"value commitment of the wrong form",
         edit(blinded, [](Maps& m) { pair_of(m[3], kLiquid, 0x01).value[0] = 0x0a; }),
         "output 0: the value commitment is not a commitment", 0},
        {"uncompressed blinding key",
         edit(blinded,
              [](Maps& m) {
                  // The uncompressed form is a valid encoding of a valid point, so this shows that
                  // the parser insists on the compressed form and not just on a readable key.
                  auto key = fixture::point(1).serialize_uncompressed();
                  pair_of(m[3], kLiquid, 0x06).value.assign(key.begin(), key.end());
              }),
         "output 0: the blinding key is not a compressed public key", 0},
        {"tampered blind value proof",
         edit(blinded, [&](Maps& m) { flip_last(pair_of(m[4], kLiquid, 0x09)); }),
         "output 1: the blind value proof does not hold", 1},
        {"tampered blind asset proof",
         edit(blinded, [&](Maps& m) { flip_last(pair_of(m[3], kLiquid, 0x0a)); }),
         "output 0: the blind asset proof does not hold", 0},
        {"amount that the blind proof does not prove",
         edit(blinded, [](Maps& m) { pair_of(m[3], 0x03).value[0] ^= 0x01; }),
         "output 0: the blind value proof does not hold", 0},
        {"asset that the blind proof does not prove",
         edit(blinded, [](Maps& m) { pair_of(m[4], kLiquid, 0x02).value[0] ^= 0x01; }),
         "output 1: the blind asset proof does not hold", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pset = elements::parse_pset(c.bytes());
        ASSERT_FALSE(pset);
        // Kind, message and index are compared one by one, so a failure shows which of them
        // differs.
        EXPECT_EQ(pset.error().kind, Error::Kind::InvalidPset);
        EXPECT_EQ(pset.error().what(), c.error);
        EXPECT_EQ(pset.error().index, c.index);
    }
}

// Every cut of a PSET, and every single-byte change of one, is refused or read; none reads past
// the data or aborts.
TEST(Pset, ParsingIsTotal) {
    const auto vectors = load("liquid-generated/pset.json");
    for (std::size_t n : {2u, 8u}) {
        const auto bytes = case_bytes(vectors["cases"][n]);
        // The loop stops short of the full length, which would parse. Each shorter prefix has to
        // be refused, the empty one included, because the counts and the map terminators leave no
        // earlier point at which a PSET is complete.
        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            EXPECT_FALSE(elements::parse_pset(base::ByteSpan(bytes).first(cut))) << cut;
        }
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Changes the lowest bit, the highest bit and then all bits of a byte. Between them
            // they turn small lengths and counts into slightly wrong and very large ones, where a
            // careless read would run past the end.
            for (std::uint8_t flip : {0x01, 0x80, 0xff}) {
                auto changed = bytes;
                changed[i] ^= flip;
                // A changed PSET may still be valid, for instance when the byte lies in a script.
                // What was accepted must then be written in a form that is accepted again.
                if (auto pset = elements::parse_pset(changed)) {
                    EXPECT_TRUE(elements::parse_pset(elements::serialize(*pset)));
                    // The one excuse for having no transaction is a change that left lock
                    // requirements which cannot be met together. A failure for another reason
                    // would mean that the parser let through a PSET it should have refused.
                    EXPECT_TRUE(elements::unsigned_transaction(*pset) ||
                                elements::compute_lock_time(*pset).error().kind ==
                                    Error::Kind::InvalidPset);
                }
            }
        }
    }
    // Cuts the full fixture as well, since its peg-in, issuance and taproot fields have nested
    // lengths that can end early inside a value.
    const auto full = elements::serialize(fixture::full_pset());
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        EXPECT_FALSE(elements::parse_pset(base::ByteSpan(full).first(cut))) << cut;
    }
    EXPECT_FALSE(elements::parse_pset_base64("cHNldP8="));
    EXPECT_FALSE(elements::parse_pset_base64("not base64"));
    EXPECT_FALSE(elements::parse_pset({}));
    // A count of maps that the data cannot hold ends with the data.
    EXPECT_FALSE(
        elements::parse_pset(*base::from_hex("70736574ff"
                                             "0104010f"
                                             "0105010f"
                                             "01fb0402000000"
                                             "010204020000"
                                             "0000")));
}

}  // namespace
