/*
 * Tests reading, writing and evaluating PSBTs, first on the vectors of three BIPs and then on
 * generated and hand-built ones. The vector tests share one loader, which flattens the JSON files
 * into cases; the section text alone decides whether a case must be refused or must round-trip.
 * The later tests start from a small one-input PSBT, change a field, and usually pass it through
 * serialize and parse_psbt, since many of the rules are enforced on reading. Two properties recur:
 * writing gives back the bytes that were read, entry order included, and equality compares the
 * fields.
 */
#include "platform/bitcoin/src/psbt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/address.h"
#include "platform/bitcoin/src/psbt_fields.h"
#include "platform/codec/src/base64.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using bitcoin::Error;
using bitcoin::Psbt;
using vector_loader::hex;
using vector_loader::load;

// The PSBT of a vector case in hex: its own field, or the text of its description.
std::optional<std::string> case_hex(const nlohmann::json& c) {
    // JSON keys are case-sensitive, so both spellings found here have to be listed. The first one
    // present wins, and the description is searched only when none is.
    for (const char* field : {"hex", "Bytes in HEx", "Bytes in Hex"}) {
        if (c.contains(field)) return c[field].get<std::string>();
    }
    const std::string description = c.value("description", "");
    const auto at = description.find("<pre>");
    if (at == std::string::npos) return std::nullopt;
    const auto end = description.find("</pre>", at);
    // The text between the tags need not be a PSBT; callers test it with is_psbt_hex where that
    // matters.
    return description.substr(at + 5, end - at - 5);
}

// Compares the magic bytes, "psbt" followed by 0xff, as lower-case hex digits.
bool is_psbt_hex(const std::string& text) {
    return text.starts_with("70736274ff");
}

// One PSBT with its origin. The section carries the verdict, and base64 is set only when the
// vector gives that form as well.
struct VectorCase {
    std::string file;
    std::string section;
    std::string description;
    base::Bytes bytes;
    std::optional<std::string> base64;
};

// Every PSBT of the three BIPs' vectors, with the section that says what it is.
std::vector<VectorCase> vector_cases() {
    std::vector<VectorCase> out;
    for (const char* file : {"bips/bip-0174/test-vectors.json", "bips/bip-0370/test-vectors.json",
                             "bips/bip-0371/test-vectors.json"}) {
        const auto vectors = load(file);
        for (const auto& c : vectors["cases"]) {
            auto h = case_hex(c);
            const bool invalid =
                c["section"].get<std::string>().find("invalid") != std::string::npos;
            // The role examples also list scripts and transactions; the invalid cases include
            // one that is a transaction.
            if (!h || (!is_psbt_hex(*h) && !invalid)) continue;
            std::optional<std::string> b64;
            if (c.contains("base64")) b64 = c["base64"].get<std::string>();
            out.push_back({file, c["section"], c["description"], *base::from_hex(*h), b64});
            // A case may list further PSBTs beside its main one. They inherit the section, and so
            // the verdict, and have no base64 text.
            if (c.contains("more") && c["more"].is_array()) {
                for (const auto& more : c["more"]) {
                    if (!more.contains("Bytes in Hex")) continue;
                    out.push_back({file, c["section"], c["description"].get<std::string>() + " (2)",
                                   hex(more["Bytes in Hex"]), std::nullopt});
                }
            }
        }
    }
    return out;
}

// Looks at the section only, so a description that mentions "invalid" does not change the verdict.
bool is_invalid(const VectorCase& c) {
    return c.section.find("invalid") != std::string::npos;
}

TEST(Psbt, RefusesEveryInvalidVector) {
    int refused = 0;
    for (const auto& c : vector_cases()) {
        if (!is_invalid(c)) continue;
        auto psbt = bitcoin::parse_psbt(c.bytes);
        EXPECT_FALSE(psbt) << c.file << ": " << c.description;
        if (c.base64) {
            EXPECT_FALSE(bitcoin::parse_psbt_base64(*c.base64)) << c.description;
        }
        ++refused;
    }
    // An exact total of 55, so that a vector which the loader stops recognising fails the test
    // instead of silently going unchecked.
    EXPECT_EQ(refused, 20 + 24 + 11);
}

// Every other PSBT of the vectors (valid ones and those of the role examples) parses, writes
// back byte for byte, and reads back to an equal value; its base64 text too.
TEST(Psbt, RoundTripsEveryValidVector) {
    int checked = 0;
    for (const auto& c : vector_cases()) {
        if (is_invalid(c)) continue;
        auto psbt = bitcoin::parse_psbt(c.bytes);
        ASSERT_TRUE(psbt) << c.file << ": " << c.description << ": " << psbt.error().what();
        // Compared as hex so that a failure prints readable text.
        EXPECT_EQ(base::to_hex(bitcoin::serialize(*psbt)), base::to_hex(c.bytes)) << c.description;
        auto again = bitcoin::parse_psbt(bitcoin::serialize(*psbt));
        ASSERT_TRUE(again);
        // Byte equality alone would not show a field that the reader keeps but the writer drops in
        // both passes, so the values are compared too.
        EXPECT_EQ(*again, *psbt);
        if (c.base64) {
            auto from_text = bitcoin::parse_psbt_base64(*c.base64);
            ASSERT_TRUE(from_text) << c.description;
            EXPECT_EQ(*from_text, *psbt);
            // The text must match exactly as well, so the writer has to use the same alphabet and
            // padding as the vectors.
            EXPECT_EQ(bitcoin::to_base64(*psbt), *c.base64);
        }
        ++checked;
    }
    EXPECT_GE(checked, 50);
}

TEST(Psbt, ExtractsTheFinalisedTransaction) {
    const auto vectors = load("bips/bip-0174/test-vectors.json");
    std::optional<Psbt> finalised;
    std::optional<std::string> expected;
    for (const auto& c : vectors["cases"]) {
        const std::string section = c["section"];
        auto h = case_hex(c);
        if (!h) continue;
        // The finalizer's section can list other hex than PSBTs, hence the check of the magic. The
        // extractor's result is a plain transaction and takes no such check.
        if (section.find("input finalizer") != std::string::npos && is_psbt_hex(*h)) {
            finalised = *bitcoin::parse_psbt(*base::from_hex(*h));
        }
        if (section.find("transaction extractor") != std::string::npos) expected = *h;
    }
    // Both come from matching section names; without this check a renamed section would lead to
    // reading an empty optional.
    ASSERT_TRUE(finalised && expected);
    auto tx = bitcoin::extract_transaction(*finalised);
    ASSERT_TRUE(tx) << tx.error().what();
    EXPECT_EQ(base::to_hex(bitcoin::serialize(*tx)), *expected);

    // Before finalisation, extraction names the first input that is not final.
    Psbt unfinished = *finalised;
    // Both final fields are cleared, so nothing final is left on input 1. Input 0 stays final, and
    // the error therefore has to name index 1.
    unfinished.inputs[1].final_script_sig.reset();
    unfinished.inputs[1].final_script_witness.reset();
    auto refused = bitcoin::extract_transaction(unfinished);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Error::Kind::NotFinalized);
    EXPECT_EQ(refused.error().what(), "input 1 is not finalized");
}

// The lock times that BIP-370's vectors compute for version 2 PSBTs.
TEST(Psbt, ComputesVersion2LockTimes) {
    const std::string computed = "computed to be ";
    int checked = 0;
    for (const auto& c : vector_cases()) {
        if (c.section.find("timelock") == std::string::npos) continue;
        auto psbt = bitcoin::parse_psbt(c.bytes);
        ASSERT_TRUE(psbt) << c.description;
        auto lock_time = bitcoin::compute_lock_time(*psbt);
        // The expected value stands in the section title. A title without the phrase marks a PSBT
        // for which no lock time can be computed.
        const auto at = c.section.find(computed);
        if (at != std::string::npos) {
            ASSERT_TRUE(lock_time) << c.description;
            // stoul stops at the first character that is not a digit, so text after the number
            // does no harm: "computed to be 10000 (x)" gives 10000.
            EXPECT_EQ(*lock_time, std::stoul(c.section.substr(at + computed.size())))
                << c.description;
            // The computed value must also end up in the transaction that gets signed, and when
            // there is none, building that transaction must fail too.
            auto tx = bitcoin::unsigned_transaction(*psbt);
            ASSERT_TRUE(tx);
            EXPECT_EQ(tx->lock_time, *lock_time);
        } else {
            EXPECT_FALSE(lock_time) << c.description;
            EXPECT_FALSE(bitcoin::unsigned_transaction(*psbt));
        }
        ++checked;
    }
    EXPECT_GE(checked, 8);
}

// The generated version 0 PSBTs: their unsigned transaction, inputs and outputs as listed.
TEST(Psbt, ReadsTheFieldsOfGeneratedPsbts) {
    const auto vectors = load("liquid-generated/bitcoin.json");
    for (const auto& v : vectors["psbts"]) {
        auto psbt = bitcoin::parse_psbt_base64(v["base64"].get<std::string>());
        ASSERT_TRUE(psbt) << v["id"];
        EXPECT_EQ(bitcoin::to_base64(*psbt), v["base64"]);
        auto tx = bitcoin::unsigned_transaction(*psbt);
        ASSERT_TRUE(tx);
        EXPECT_EQ(base::to_hex(bitcoin::serialize(*tx)), v["unsigned_tx_hex"]);
        EXPECT_EQ(bitcoin::txid(*tx).to_string(), v["unsigned_txid"]);
        ASSERT_EQ(psbt->inputs.size(), v["inputs"].size());
        // Sums the spent values while the inputs are checked; together with the output sum below
        // it gives the expected fee independently of the code under test.
        std::uint64_t in = 0;
        for (std::size_t i = 0; i < psbt->inputs.size(); ++i) {
            const auto& expected = v["inputs"][i];
            EXPECT_EQ(tx->inputs[i].prevout.txid.to_string(), expected["prev_txid_display"]);
            auto spent = bitcoin::spent_output(*psbt, i);
            ASSERT_TRUE(spent);
            EXPECT_EQ(base::to_hex(spent->script_pubkey.span()), expected["witness_utxo_script"]);
            EXPECT_EQ(spent->value, expected["witness_utxo_value"].get<std::uint64_t>());
            in += spent->value;
            // The generated file holds null here for inputs without a taproot internal key.
            if (!expected["tap_internal_key"].is_null()) {
                ASSERT_TRUE(psbt->inputs[i].tap_internal_key);
                EXPECT_EQ(base::to_hex(psbt->inputs[i].tap_internal_key->serialize().span()),
                          expected["tap_internal_key"]);
            }
        }
        std::uint64_t out = 0;
        for (std::size_t i = 0; i < tx->outputs.size(); ++i) {
            const auto& expected = v["outputs"][i];
            auto address = bitcoin::Address::from_script(tx->outputs[i].script_pubkey,
                                                         bitcoin::Network::Bitcoin);
            ASSERT_TRUE(address);
            EXPECT_EQ(address->to_string(), expected["address"]);
            out += tx->outputs[i].value;
        }
        // Neither sum is taken from the file, so this ties the fee to the values just compared or
        // read from the outputs.
        EXPECT_EQ(bitcoin::fee(*psbt), in - out);
    }
}

// A small PSBT to change: one input spending a P2WPKH output, one output.
Psbt small_psbt() {
    bitcoin::Transaction tx;
    tx.inputs.push_back({{*bitcoin::Txid::parse(std::string(64, '1')), 0}, {}, 0xfffffffd, {}});
    crypto::Hash20 hash;
    hash.bytes.fill(0x33);
    tx.outputs.push_back({90'000, bitcoin::p2wpkh_script(hash)});
    auto psbt = bitcoin::psbt_from_unsigned_tx(tx);
    psbt->inputs[0].witness_utxo = bitcoin::TxOut{100'000, bitcoin::p2wpkh_script(hash)};
    return *psbt;
}

// Entries of unknown types and proprietary entries come back in the order they were read,
// also when that order is not the sorted one, and stay in place when known fields change.
TEST(Psbt, KeepsUnknownAndProprietaryEntriesInOrder) {
    Psbt psbt = small_psbt();
    const bitcoin::ProprietaryKey proprietary{base::to_bytes("pset"), 2, {}};
    // The types run 0xf1, 0xfc, 0xf0, so a writer that sorted its entries would be caught.
    psbt.extras.push_back({{0xf1, {0x01}}, {0xaa}, std::nullopt});
    // A proprietary entry holds its key twice, as raw key data and decoded. The parser fills in
    // the decoded form, so it has to be set here for the equality below to hold.
    psbt.extras.push_back({{0xfc, proprietary.encode()}, base::Bytes(32, 0x07), proprietary});
    psbt.extras.push_back({{0xf0, {}}, {0xbb, 0xcc}, std::nullopt});
    psbt.inputs[0].extras.push_back({{0x1a, {0x09}}, {0x01}, std::nullopt});
    const auto bytes = bitcoin::serialize(psbt);

    auto parsed = bitcoin::parse_psbt(bytes);
    ASSERT_TRUE(parsed) << parsed.error().what();
    EXPECT_EQ(*parsed, psbt);
    ASSERT_EQ(parsed->extras.size(), 3u);
    EXPECT_EQ(parsed->extras[0].key.type, 0xf1u);
    EXPECT_EQ(parsed->extras[1].proprietary, proprietary);
    EXPECT_EQ(parsed->extras[2].key.type, 0xf0u);
    // The lookup goes by prefix and subtype and yields the entry's value, or null when no entry
    // has both, as with subtype 3 below.
    const auto* genesis = bitcoin::find_proprietary(parsed->extras, base::to_bytes("pset"), 2);
    ASSERT_NE(genesis, nullptr);
    EXPECT_EQ(*genesis, base::Bytes(32, 0x07));
    EXPECT_EQ(bitcoin::find_proprietary(parsed->extras, base::to_bytes("pset"), 3), nullptr);
    EXPECT_EQ(bitcoin::serialize(*parsed), bytes);

    // Changing a known field leaves the extra entries where they were.
    parsed->inputs[0].sighash_type = 1;
    auto changed = bitcoin::parse_psbt(bitcoin::serialize(*parsed));
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->inputs[0].extras, psbt.inputs[0].extras);
    EXPECT_EQ(changed->extras, psbt.extras);
    EXPECT_EQ(changed->inputs[0].sighash_type, 1u);
}

// Maps keyed by public keys come back in the order they were read, which need not be the
// keys' order (other writers order them by key hash).
TEST(Psbt, KeepsTheReadOrderOfKeyedEntries) {
    Psbt psbt = small_psbt();
    // Adding a different n to one fixed point gives distinct valid public keys. They are marked
    // compressed, which is where the 33 bytes below come from.
    auto key = [](std::uint8_t n) {
        secp::Scalar t;
        t[31] = n;
        auto g = secp::PublicKey::parse(
            *base::from_hex("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"));
        return bitcoin::PublicKey{*g->tweak_add(t), true};
    };
    // Serialized, this takes 24 bytes: 4 for the fingerprint and 4 for each of the five path
    // steps.
    const bitcoin::KeySource source{*bitcoin::Fingerprint::parse("01020304"),
                                    *bitcoin::DerivationPath::parse("m/84'/0'/0'/0/1")};
    psbt.inputs[0].bip32_derivation[key(1)] = source;
    psbt.inputs[0].bip32_derivation[key(2)] = source;
    auto bytes = bitcoin::serialize(psbt);
    // Swap the two derivation entries in the bytes: each is 1 + 1 + 33 + 1 + 24 bytes.
    const auto k1 = key(1).serialize();
    const auto k2 = key(2).serialize();
    // Finds the key bytes and steps back 2, over the key length and the type byte, to the start of
    // the entry.
    auto find = [&](const base::Bytes& k) {
        return std::search(bytes.begin(), bytes.end(), k.begin(), k.end()) - bytes.begin() - 2;
    };
    const auto a = find(k1), b = find(k2);
    // 60 bytes: key length and type, the key, the value length, and the value.
    const std::size_t entry = 2 + 33 + 1 + 24;
    // The entries must be direct neighbours, in whichever order they were written; otherwise the
    // rotation below would mix in foreign bytes.
    ASSERT_EQ(std::abs(b - a), static_cast<long>(entry));
    const auto first = std::min(a, b);
    // Rotating a window of 120 bytes by 60 swaps its two halves, so the entries change places and
    // the rest of the PSBT stays as it was.
    std::rotate(bytes.begin() + first, bytes.begin() + first + entry,
                bytes.begin() + first + 2 * entry);

    auto parsed = bitcoin::parse_psbt(bytes);
    ASSERT_TRUE(parsed) << parsed.error().what();
    EXPECT_EQ(*parsed, psbt);  // the same fields, whatever their order
    EXPECT_EQ(bitcoin::serialize(*parsed), bytes);
    // The PSBT built in memory still writes its own order, which proves that the swap changed the
    // bytes and that the order belongs to the parsed value.
    EXPECT_NE(bitcoin::serialize(psbt), bytes);
}

// Changes one thing at a time in an input, an output and the unsigned transaction, and resets the
// copy in between so that a single difference has to be enough.
TEST(Psbt, DeepEqualitySeesEveryField) {
    const Psbt psbt = small_psbt();
    Psbt other = psbt;
    EXPECT_EQ(other, psbt);
    other.inputs[0].witness_utxo->value += 1;
    EXPECT_NE(other, psbt);
    other = psbt;
    other.outputs[0].extras.push_back({{0xf0, {}}, {}, std::nullopt});
    EXPECT_NE(other, psbt);
    other = psbt;
    other.unsigned_tx->lock_time = 1;
    EXPECT_NE(other, psbt);
}

TEST(Psbt, RefusesANonWitnessUtxoOfAnotherTransaction) {
    Psbt psbt = small_psbt();
    bitcoin::Transaction previous;
    previous.inputs.push_back({{*bitcoin::Txid::parse(std::string(64, '2')), 1}, {}, 0, {}});
    previous.outputs.push_back({100'000, bitcoin::Script()});
    // The input spends the txid made of ones, and this transaction hashes to something else.
    // Serializing does not object; the mismatch is found on reading.
    psbt.inputs[0].non_witness_utxo = previous;
    auto refused = bitcoin::parse_psbt(bitcoin::serialize(psbt));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().what(), "input 0: the non-witness UTXO is not the spent transaction");

    // The right one, and its output as the spent output when no witness UTXO is given.
    psbt.unsigned_tx->inputs[0].prevout = {bitcoin::txid(previous), 0};
    // With the witness UTXO gone, the spent output has to be looked up in the previous transaction
    // by the input's output index. Its 100'000 keeps the fee at 10'000.
    psbt.inputs[0].witness_utxo.reset();
    auto accepted = bitcoin::parse_psbt(bitcoin::serialize(psbt));
    ASSERT_TRUE(accepted) << accepted.error().what();
    EXPECT_EQ(bitcoin::spent_output(*accepted, 0), previous.outputs[0]);
    EXPECT_EQ(bitcoin::fee(*accepted), 10'000u);
    // The previous transaction has a single output, so index 1 points past its end.
    psbt.unsigned_tx->inputs[0].prevout.vout = 1;
    EXPECT_FALSE(bitcoin::parse_psbt(bitcoin::serialize(psbt)));
}

TEST(Psbt, FeeNeedsEverySpentOutput) {
    Psbt psbt = small_psbt();
    EXPECT_EQ(bitcoin::fee(psbt), 10'000u);
    // The input is now worth 1 against outputs of 90'000. The result is no fee, not an unsigned
    // difference that has wrapped around.
    psbt.inputs[0].witness_utxo->value = 1;
    EXPECT_FALSE(bitcoin::fee(psbt));
    psbt.inputs[0].witness_utxo.reset();
    EXPECT_FALSE(bitcoin::fee(psbt));
    EXPECT_FALSE(bitcoin::spent_output(psbt, 0));
    // An index past the last input gives an empty result, just like an input without a UTXO.
    EXPECT_FALSE(bitcoin::spent_output(psbt, 5));
}

// Every cut of a valid PSBT, and every single-byte change of one, is either refused or read;
// none reads past the data or aborts.
TEST(Psbt, ParsingIsTotal) {
    const auto cases = vector_cases();
    for (const auto& c : cases) {
        if (is_invalid(c)) continue;
        // Starts at 0, so the empty input is covered, and stops one byte short of the full length,
        // which is the one that parses.
        for (std::size_t n = 0; n < c.bytes.size(); ++n) {
            EXPECT_FALSE(bitcoin::parse_psbt(base::ByteSpan(c.bytes).first(n)))
                << c.description << " cut at " << n;
        }
        // A single extra byte must be refused: the parser has to account for all of its input.
        auto longer = c.bytes;
        longer.push_back(0x00);
        EXPECT_FALSE(bitcoin::parse_psbt(longer)) << c.description;
    }
    const auto& sample = cases.front().bytes;
    for (std::size_t i = 0; i < sample.size(); ++i) {
        // Flips the lowest bit, the highest bit, or all of them. On a length byte these shift the
        // length by one, by 128, or to its complement.
        for (std::uint8_t flip : {0x01, 0x80, 0xff}) {
            auto changed = sample;
            changed[i] ^= flip;
            auto psbt = bitcoin::parse_psbt(changed);
            // No verdict is expected for a changed byte. The rule is only that whatever the parser
            // accepts can be written and read again.
            if (psbt) {
                EXPECT_TRUE(bitcoin::parse_psbt(bitcoin::serialize(*psbt)));
            }
        }
    }
    EXPECT_FALSE(bitcoin::parse_psbt_base64("cHNidP8="));
    EXPECT_FALSE(bitcoin::parse_psbt_base64("not base64"));
    EXPECT_FALSE(bitcoin::parse_psbt({}));
}

// A taproot key origin whose leaf hashes read but whose key source does not: refused, and the
// hashes read so far are freed (the sanitizer build reports the leak of an earlier form).
TEST(Psbt, RefusesATaprootKeyOriginWhoseSourceIsCutShort) {
    const bitcoin::PsbtFieldReader reader("input 0", 0);
    // The value starts with the number of leaf hashes, 2, followed by 64 bytes for two hashes of
    // 32.
    base::Bytes value{0x02};
    value.insert(value.end(), 64, 0x11);
    base::Bytes whole = value;
    // The key source follows the hashes: a 4-byte fingerprint, then path steps of 4 bytes each,
    // here one.
    whole.insert(whole.end(), {0xde, 0xad, 0xbe, 0xef, 0x01, 0x00, 0x00, 0x80});
    const auto origin = reader.tap_key_origin(whole);
    ASSERT_TRUE(origin) << origin.error().what();
    EXPECT_EQ(origin->leaf_hashes.size(), 2u);
    EXPECT_EQ(origin->source.fingerprint.to_string(), "deadbeef");

    base::Bytes cut = value;
    // One byte after the fingerprint is not a whole path step, so reading fails after both hashes
    // have been taken in.
    cut.insert(cut.end(), {0xde, 0xad, 0xbe, 0xef, 0x01});
    EXPECT_FALSE(reader.tap_key_origin(cut));
}

TEST(Psbt, CreatesFromAnUnsignedTransaction) {
    bitcoin::Transaction tx;
    tx.inputs.push_back({{*bitcoin::Txid::parse(std::string(64, 'a')), 3}, {}, 0xffffffff, {}});
    auto psbt = bitcoin::psbt_from_unsigned_tx(tx);
    ASSERT_TRUE(psbt);
    EXPECT_EQ(psbt->inputs.size(), 1u);
    EXPECT_EQ(bitcoin::unsigned_transaction(*psbt), tx);
    // Any script_sig makes the transaction count as signed, and a PSBT can only be created from an
    // unsigned one.
    tx.inputs[0].script_sig = bitcoin::Script(base::Bytes{0x51});
    EXPECT_FALSE(bitcoin::psbt_from_unsigned_tx(tx));
}

}  // namespace
