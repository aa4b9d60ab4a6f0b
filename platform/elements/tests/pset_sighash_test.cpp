/*
 * Checks the messages that a PSET's inputs sign, and the Liquid taproot tweak, against generated
 * vectors. A vector's transaction is turned into a PSET by pset_of, rebuilt from that PSET by
 * signing_of, and hashed through a SighashCache over the rebuilt transaction. The tests then add
 * the spent outputs and scripts to the inputs, since the message functions read those from the
 * PSET and not from the transaction. The refusal test changes one PSET step by step, so its order
 * of statements matters.
 */
#include "platform/elements/src/pset_sighash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/byte_stream.h"
#include "platform/bitcoin/src/script.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/taproot.h"
#include "platform/elements/tests/pset_fixture.h"
#include "platform/secp/src/schnorr.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using elements::Error;
using elements::Pset;
using elements::SighashCache;
using elements::Transaction;
using elements::TxOut;
using vector_loader::hex;

// A PSET that describes `tx`: its inputs' outpoints, sequences and issuances, its outputs and
// its lock time, with nothing known yet of what the inputs spend.
Pset pset_of(const Transaction& tx) {
    Pset pset;
    pset.tx_version = tx.version;
    pset.fallback_locktime = tx.lock_time;
    for (const auto& in : tx.inputs) {
        // The script signature and script witness are not carried over, which is why the rebuilt
        // transaction is compared by txid and, in signing, hashed without them.
        elements::PsetInput input;
        input.previous_txid = in.prevout.txid;
        input.output_index = in.prevout.vout;
        input.sequence = in.sequence;
        if (in.issuance) {
            input.issuance_blinding_nonce = in.issuance->blinding_nonce;
            input.issuance_asset_entropy = in.issuance->entropy;
            // Copies an amount into the field that fits its form. An amount with neither form
            // leaves both fields unset, so the PSET tells a null amount from a zero one.
            auto set = [](const elements::ConfidentialValue& v, auto& explicit_field,
                          auto& commitment_field) {
                if (v.explicit_value()) explicit_field = *v.explicit_value();
                if (v.commitment()) commitment_field = *v.commitment();
            };
            set(in.issuance->amount, input.issuance_value, input.issuance_value_commitment);
            set(in.issuance->inflation_keys, input.issuance_inflation_keys,
                input.issuance_inflation_keys_commitment);
        }
        // An empty proof stays an unset field; a set but empty one would be a different PSET.
        if (!in.witness.issuance_amount_range_proof.empty()) {
            input.issuance_value_range_proof = in.witness.issuance_amount_range_proof;
        }
        if (!in.witness.inflation_keys_range_proof.empty()) {
            input.issuance_keys_range_proof = in.witness.inflation_keys_range_proof;
        }
        pset.inputs.push_back(input);
    }
    for (const auto& out : tx.outputs) pset.outputs.push_back(elements::pset_output(out));
    return pset;
}

// Decodes one serialized field from hex with the given reader function. The result is dereferenced
// unchecked, so the text must be well formed.
template <class Read>
auto field(const nlohmann::json& text, Read read) {
    // The bytes are held in a local because the reader works over them and does not outlive this
    // function.
    const auto bytes = hex(text);
    bitcoin::ByteReader r(bytes);
    return *read(r);
}

// A PSET and the transaction rebuilt from it. The two must stay in step: the cache hashes the
// transaction while spent outputs and sighash types come from the PSET. The tests therefore change
// only such PSET fields after this is made.
struct Signing {
    Pset pset;
    Transaction tx;
};

// Takes a vector's transaction through a PSET and back, and keeps the rebuilt one, so a field lost
// on the way changes the digests as well as the txid.
Signing signing_of(const nlohmann::json& c) {
    Signing s;
    auto tx = elements::parse_transaction(hex(c["tx_hex"]));
    EXPECT_TRUE(tx);
    s.pset = pset_of(*tx);
    auto unsigned_tx = elements::unsigned_transaction(s.pset);
    EXPECT_TRUE(unsigned_tx);
    // The PSET gives back the transaction, witness and all but the inputs' scripts.
    EXPECT_EQ(elements::txid(*unsigned_tx), elements::txid(*tx));
    s.tx = *unsigned_tx;
    return s;
}

// The segwit cases spend P2WPKH and P2WSH outputs; the PSET names the output and its scripts,
// and the message follows from them.
TEST(PsetSighash, EcdsaMessagesOfTheGeneratedSegwitCases) {
    const auto vectors = vector_loader::load("liquid-generated/sighash_elements.json");
    for (const auto& c : vectors["segwit_v0"]) {
        SCOPED_TRACE(c["id"].get<std::string>());
        Signing s = signing_of(c);
        const auto index = c["input_index"].get<std::size_t>();
        auto& input = s.pset.inputs[index];
        const bitcoin::Script code(hex(c["script_code"]));
        // The asset is left unset: a version 0 segwit message commits to the spent value and the
        // script code, not to the spent asset.
        TxOut spent;
        spent.value = field(c["spent_value"], elements::read_confidential_value);
        // The script code tells the two output kinds apart. For P2WPKH it is the P2PKH script of
        // the key hash, so the hash is lifted out of it; otherwise it is the witness script
        // itself, whose SHA-256 is the P2WSH program.
        if (auto key_hash = bitcoin::match_p2pkh(code)) {
            spent.script_pubkey = bitcoin::p2wpkh_script(*key_hash);
        } else {
            spent.script_pubkey = bitcoin::p2wsh_script(crypto::sha256(code.span()));
            input.witness_script = code;
        }
        input.witness_utxo = spent;
        const auto type = c["sighash_type"].get<std::uint32_t>();
        // Type 0x01 is left out of the PSET, so these cases also check that an absent type means
        // 0x01, as the comparison of sighash_type below requires.
        if (type != 0x01) input.sighash_type = type;

        const SighashCache cache(s.tx);
        auto message = elements::ecdsa_message(s.pset, cache, index);
        ASSERT_TRUE(message) << message.error().what();
        EXPECT_EQ(base::to_hex(message->digest.span()), c["sighash"]);
        EXPECT_EQ(message->sighash_type, type);

        // The same key hash nested in P2SH signs the same message.
        if (input.witness_script) continue;
        // The former output script becomes the redeem script and its HASH160 the new output. The
        // transaction and its cache stay valid, because neither holds the spent script.
        input.redeem_script = spent.script_pubkey;
        input.witness_utxo->script_pubkey =
            bitcoin::p2sh_script(crypto::hash160(spent.script_pubkey.span()));
        EXPECT_EQ(elements::ecdsa_message(s.pset, cache, index)->digest, message->digest);
    }
}

TEST(PsetSighash, TaprootMessagesOfTheGeneratedCases) {
    const auto vectors = vector_loader::load("liquid-generated/sighash_elements.json");
    for (const char* kind : {"taproot_key_path", "taproot_script_path"}) {
        for (const auto& c : vectors[kind]) {
            SCOPED_TRACE(c["id"].get<std::string>());
            Signing s = signing_of(c);
            // The spent outputs of all inputs are filled in, not just of the signed one, since a
            // taproot message can commit to every one of them.
            for (std::size_t i = 0; i < c["prevouts"].size(); ++i) {
                const auto& p = c["prevouts"][i];
                TxOut spent;
                spent.script_pubkey = bitcoin::Script(hex(p["script_pubkey"]));
                spent.asset = field(p["asset"], elements::read_confidential_asset);
                spent.value = field(p["value"], elements::read_confidential_value);
                s.pset.inputs[i].witness_utxo = spent;
            }
            const auto index = c["input_index"].get<std::size_t>();
            const auto type = c["sighash_type"].get<std::uint32_t>();
            // Type 0x00 is the taproot default and stays unset, so those cases check the absent
            // field.
            if (type != 0x00) s.pset.inputs[index].sighash_type = type;
            // An empty leaf asks for the key path message; a leaf hash asks for the script path
            // one.
            std::optional<elements::TapLeafHash> leaf;
            if (c.contains("tapleaf_hash")) {
                leaf = vector_loader::fixed<elements::TapLeafHash>(c["tapleaf_hash"]);
            }
            // Elements puts the genesis hash into the taproot message, which ties a signature to
            // one chain.
            const auto genesis =
                *elements::BlockHash::parse(c["genesis_block_hash_display"].get<std::string>());
            auto message =
                elements::taproot_message(s.pset, SighashCache(s.tx), index, genesis, leaf);
            ASSERT_TRUE(message) << message.error().what();
            EXPECT_EQ(base::to_hex(message->span()), c["sighash"]);
        }
    }
}

TEST(PsetSighash, RefusesInputsThatCannotBeSigned) {
    const auto vectors = vector_loader::load("liquid-generated/sighash_elements.json");
    const auto& c = vectors["taproot_key_path"][0];
    // The first key path vector needs at least three inputs, because input 2 is used below, and no
    // more than nine, because index 9 must not exist.
    Signing s = signing_of(c);
    const elements::BlockHash genesis;
    // Sets or replaces what input i spends. Asset and value are the same for each call, so the
    // script alone decides the outcome.
    auto with = [&](std::size_t i, const char* script) {
        TxOut spent;
        spent.asset = fixture::filled<elements::AssetId>(1);
        spent.value = std::uint64_t{1000};
        spent.script_pubkey = bitcoin::Script(*base::from_hex(script));
        s.pset.inputs[i].witness_utxo = spent;
    };
    const char* p2tr = "51201e1d504e50d4da841c5d038dabeff48cf3a5df1dd003a1a2183f57686dd6d448";
    const char* p2wpkh = "00141111111111111111111111111111111111111111";
    with(0, p2tr);
    with(1, p2wpkh);
    const SighashCache cache(s.tx);
    struct Case {
        const char* name;
        std::expected<crypto::Hash32, Error> message;
        std::string error;
    };
    // Reduces an ECDSA result to its digest and passes an error through, so that both kinds of
    // message fit one table.
    auto digest =
        [](std::expected<elements::EcdsaMessage, Error> m) -> std::expected<crypto::Hash32, Error> {
        if (!m) return std::unexpected(m.error());
        return m->digest;
    };
    // Each message is computed when its row is added, against the PSET as it stands at that
    // moment. Moving a row past one of the changes between them changes its result.
    std::vector<Case> cases;
    cases.push_back({"ECDSA of a taproot output", digest(elements::ecdsa_message(s.pset, cache, 0)),
                     "input 0: a taproot output takes a Schnorr signature"});
    // Input 2 still has no spent output at this point, yet the error names input 1: the signed
    // input's own output is judged before the others are looked up.
    cases.push_back({"taproot of a key hash", elements::taproot_message(s.pset, cache, 1, genesis),
                     "input 1: the spent output is not a taproot output"});
    // Input 0 is being signed, but the error names input 2, the one that lacks its spent output.
    cases.push_back({"taproot with an input's spent output missing",
                     elements::taproot_message(s.pset, cache, 0, genesis),
                     "input 2: the PSET does not carry the spent output"});
    cases.push_back({"no such input", digest(elements::ecdsa_message(s.pset, cache, 9)),
                     "input 9: no such input"});
    s.pset.inputs[1].sighash_type = 0x04;
    cases.push_back({"non-standard type", digest(elements::ecdsa_message(s.pset, cache, 1)),
                     "input 1: non-standard sighash type 0x4"});
    with(1, "a914111111111111111111111111111111111111111187");
    // The odd type is cleared again, so that the missing redeem script is what remains to be
    // refused.
    s.pset.inputs[1].sighash_type.reset();
    cases.push_back({"P2SH without its redeem script",
                     digest(elements::ecdsa_message(s.pset, cache, 1)),
                     "input 1: no redeem script"});
    // Input 2 gets its spent output, so the refusal seen above no longer applies and the type is
    // what fails. 0x84 is the anyone-can-pay bit 0x80 with the base type 4, and the base types end
    // at 3.
    with(2, p2tr);
    s.pset.inputs[0].sighash_type = 0x84;
    cases.push_back({"taproot type", elements::taproot_message(s.pset, cache, 0, genesis),
                     "input 0: invalid taproot sighash type 0x84"});
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_FALSE(k.message);
        EXPECT_EQ(k.message.error().kind, Error::Kind::Sighash);
        EXPECT_EQ(k.message.error().what(), k.error);
    }
}

// The published taproot outputs of Liquid addresses come from the Liquid tweak; a key pair
// tweaked the same way signs for them.
TEST(Taproot, TweaksKeysAsLiquidOutputsAre) {
    const auto vectors = vector_loader::load("liquid-generated/addresses.json");
    // Counts the taproot addresses that were checked; without it, a vector file that has none
    // would pass unnoticed.
    int checked = 0;
    for (const auto& c : vectors["cases"]) {
        if (c["kind"] != "p2tr") continue;
        const auto internal = *secp::XOnlyPublicKey::parse(hex(c["internal_key_xonly"]));
        // No merkle root: these outputs are tweaked by the internal key alone.
        auto output = elements::taproot_output_key(internal, std::nullopt);
        ASSERT_TRUE(output);
        EXPECT_EQ(base::to_hex(output->key.serialize().span()), c["output_key_xonly"]);
        ++checked;
    }
    EXPECT_GT(checked, 0);

    const auto secret = *secp::SecretKey::parse(base::Bytes(32, 0x42));
    const secp::Keypair keypair(secret);
    const auto root = fixture::filled<bitcoin::TapNodeHash>(0x10);
    // Runs with and without a script tree, since the root goes into the tweak hash when there is
    // one.
    for (const auto& tree : {std::optional<bitcoin::TapNodeHash>(), std::optional(root)}) {
        auto tweaked = elements::taproot_tweak_keypair(keypair, tree);
        ASSERT_TRUE(tweaked);
        // The public key is tweaked on its own and must meet the key of the tweaked pair;
        // otherwise an address made without the secret could not be spent with it.
        const auto output = *elements::taproot_output_key(keypair.x_only_public_key(), tree);
        EXPECT_EQ(tweaked->x_only_public_key(), output.key);
        const base::ByteArray<32> message = fixture::filled<base::ByteArray<32>>(7);
        const auto signature = secp::sign_schnorr(*tweaked, message.span(), {});
        EXPECT_TRUE(secp::verify_schnorr(signature, message.span(), output.key));
        // Bitcoin's tweak of the same key gives another output key.
        EXPECT_NE(
            output.key,
            bitcoin::match_p2tr(*bitcoin::taproot_output_script(keypair.x_only_public_key(), tree))
                .transform([](const auto& x) { return *secp::XOnlyPublicKey::parse(x.span()); })
                .value());
    }
}

}  // namespace
