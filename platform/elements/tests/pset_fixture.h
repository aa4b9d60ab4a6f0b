// PSETs built field by field, for the shapes that no published PSET holds: every field of every
// map set, issuances, peg-ins and taproot data. Their proofs are filler bytes, placed where no
// proof is checked (beside an explicit spent value, or without the explicit value it proves).
#pragma once

#include "platform/base/src/hex.h"
#include "platform/elements/src/pset.h"
#include "platform/elements/tests/fixture.h"

namespace fixture {

// Gives the secp256k1 generator plus n times itself, so point(1) is 2G and point(2) is 3G.
// Different n give different valid points, which keys of a map need: two equal ones would merge
// into one entry.
inline secp::PublicKey point(std::uint8_t n) {
    static const auto g = *secp::PublicKey::parse(
        *base::from_hex("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"));
    // The scalar is big-endian, so its last byte is the lowest and the tweak equals n.
    secp::Scalar t;
    t[31] = n;
    return *g.tweak_add(t);
}

// Drops the parity of the Y coordinate, so x_only(n) has the same X as point(n).
inline secp::XOnlyPublicKey x_only(std::uint8_t n) {
    return secp::XOnlyPublicKey::from_public_key(point(n)).key;
}

// The fingerprint is the same for every key; callers tell sources apart by path alone. The path
// must parse, since the result is dereferenced unchecked.
inline bitcoin::KeySource key_source(const char* path) {
    return {*bitcoin::Fingerprint::parse("0a0b0c0d"), *bitcoin::DerivationPath::parse(path)};
}

// Two inputs (one with every standard and issuance field, one a peg-in with a taproot spend)
// and two outputs (one confidential with every field, one explicit), with global fields.
inline elements::Pset full_pset() {
    using namespace elements;
    Pset pset;
    pset.tx_version = 2;
    pset.fallback_locktime = 700'000;
    pset.tx_modifiable = 0x03;
    pset.elements_tx_modifiable = 0x01;
    pset.scalars.insert(filled<base::ByteArray<32>>(0x70));
    pset.xpubs[*bitcoin::Xpub::parse(
        "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265"
        "TMg7usUDFdp6W1EGMcet8")] = key_source("m/0'/1");

    PsetInput issuing;
    const Transaction previous = explicit_transaction();
    // The whole previous transaction, its txid, the output index and the witness UTXO describe one
    // and the same output, so the input agrees with itself whichever of them is read.
    issuing.non_witness_utxo = previous;
    issuing.previous_txid = txid(previous);
    issuing.output_index = 0;
    issuing.witness_utxo = previous.outputs[0];
    // Parsing needs a real DER signature, so filler will not do here. The last byte, 01, is the
    // sighash type and matches the field set below.
    issuing.partial_sigs.emplace(
        bitcoin::PublicKey{point(1), true},
        *EcdsaSig::parse(*base::from_hex("3044022047ac8e878352d3ebbde1c94ce3a10d057c24175747116f828"
                                         "8e5d794d12d482f0220217f36a485cae9"
                                         "03c713331d877c1f64677e3622ad4010726870540656fe9dcb01")));
    issuing.sighash_type = 0x01;
    issuing.redeem_script = Script(counting(22, 0x00));
    issuing.witness_script = Script(counting(40, 0x10));
    issuing.bip32_derivation[{point(1), true}] = key_source("m/84'/1776'/0'/0/3");
    // Final scripts stand beside partial signatures so that one map exercises both groups. They
    // also make this input count as final, which leaves the peg-in input as the one that
    // extraction first refuses.
    issuing.final_script_sig = Script(counting(23, 0x20));
    issuing.final_script_witness = Witness{counting(72, 0x30), counting(33, 0x40)};
    issuing.por_commitment = counting(5, 0x50);
    issuing.ripemd160_preimages[filled<crypto::Hash20>(0x01)] = counting(3, 1);
    issuing.sha256_preimages[filled<crypto::Hash32>(0x02)] = counting(3, 2);
    issuing.hash160_preimages[filled<crypto::Hash20>(0x03)] = counting(3, 3);
    issuing.hash256_preimages[filled<crypto::Hash32>(0x04)] = counting(3, 4);
    issuing.sequence = 0xfffffffe;
    // Both lock kinds are given, so this input accepts either one. The time has to be at least
    // 500,000,000 or the parser refuses it.
    issuing.required_time_locktime = 600'000'000;
    issuing.required_height_locktime = 800'000;
    // The issued amount is explicit and the inflation keys are a commitment, so building the
    // transaction goes through both forms. Each lacks its other form, so neither of the two blind
    // proofs below has a pair of values to be checked against.
    issuing.issuance_value = 5'000;
    issuing.issuance_value_range_proof = counting(30, 0x60);
    issuing.issuance_keys_range_proof = counting(31, 0x61);
    issuing.issuance_inflation_keys_commitment = commitment<ValueCommitment>(0x08, 0x62);
    issuing.issuance_blinding_nonce = filled<base::ByteArray<32>>(0x63);
    issuing.issuance_asset_entropy = filled<base::ByteArray<32>>(0x64);
    issuing.issuance_blind_value_proof = counting(20, 0x65);
    issuing.issuance_blind_inflation_keys_proof = counting(21, 0x66);
    issuing.blinded_issuance = 0x01;
    issuing.utxo_range_proof = counting(50, 0x67);
    issuing.explicit_value = 1'000;
    issuing.value_proof = counting(40, 0x68);
    issuing.explicit_asset = filled<AssetId>(0xf0);
    issuing.asset_proof = counting(41, 0x69);
    // A key type that the parser must keep as it is. The last member stays empty because the key
    // is not a proprietary one.
    issuing.extras.push_back({{0x1f, {0x01}}, {0x02}, std::nullopt});
    pset.inputs.push_back(issuing);

    PsetInput pegin;
    pegin.previous_txid = filled<Txid>(0x21);
    pegin.output_index = 1;
    // Asset and value are both commitments, and the input gives no explicit value or asset beside
    // them, so there is nothing to prove. The taproot script suits the tap fields further down.
    pegin.witness_utxo = TxOut{commitment<AssetCommitment>(0x0a, 0x70),
                               commitment<ValueCommitment>(0x09, 0x71),
                               commitment<NonceCommitment>(0x02, 0x72),
                               bitcoin::p2tr_script(x_only(2)),
                               {}};
    bitcoin::Transaction claimed;
    claimed.inputs.push_back({{filled<Txid>(0x22), 0}, {}, 0xffffffff, {}});
    // The amount equals the pegin_value set below, 50,000.
    claimed.outputs.push_back({50'000, Script(counting(22, 0x23))});
    pegin.pegin_tx = claimed;
    pegin.pegin_txout_proof = counting(80, 0x24);
    pegin.pegin_genesis_hash = filled<BlockHash>(0x25);
    pegin.pegin_claim_script = Script(counting(22, 0x26));
    pegin.pegin_value = 50'000;
    pegin.pegin_witness = Witness{counting(8, 1), counting(32, 2)};
    // This signature names its sighash type and so takes 65 bytes; the script signature below
    // leaves it out and takes 64. Both lengths have to survive a round trip.
    pegin.tap_key_sig = SchnorrSig{filled<secp::SchnorrSignature>(0x30), 0x81};
    pegin.tap_script_sigs[{x_only(3), filled<TapLeafHash>(0x31)}] =
        SchnorrSig{filled<secp::SchnorrSignature>(0x32), std::nullopt};
    // The leaf version is given twice, in the control block and beside the script, and the two
    // must agree. The control block packs the parity into the low bit of that byte: 0xc4 with odd
    // parity is written 0xc5. The empty path means that the leaf is the whole tree.
    pegin.tap_scripts[ControlBlock{0xc4, secp::Parity::Odd, x_only(4), {}}] =
        LeafScript{Script(counting(34, 0x33)), 0xc4};
    pegin.tap_key_origins[x_only(5)] =
        TapKeyOrigin{{filled<TapLeafHash>(0x34)}, key_source("m/86'/1776'/0'/0/0")};
    pegin.tap_internal_key = x_only(6);
    pegin.tap_merkle_root = filled<TapNodeHash>(0x35);
    pset.inputs.push_back(pegin);

    PsetOutput blinded;
    blinded.redeem_script = Script(counting(22, 0x40));
    blinded.witness_script = Script(counting(40, 0x41));
    blinded.bip32_derivation[{point(7), true}] = key_source("m/84'/1776'/0'/1/0");
    blinded.script = Script(counting(22, 0x00));
    blinded.tap_internal_key = x_only(8);
    // Two leaves at depth 1 make a complete tree; one of them alone would leave a branch open.
    blinded.tap_tree = std::vector<TapTreeLeaf>{{1, 0xc4, Script(counting(3, 0x42))},
                                                {1, 0xc4, Script(counting(4, 0x43))}};
    // The edge case of a key origin: no leaf hashes and a path with no steps.
    blinded.tap_key_origins[x_only(9)] = TapKeyOrigin{{}, key_source("m/0")};
    // A committed value without an amount and an explicit asset without a commitment: the blind
    // proofs below again have nothing to be checked against.
    blinded.value_commitment = commitment<ValueCommitment>(0x08, 0x44);
    blinded.asset = filled<AssetId>(0xf0);
    blinded.value_range_proof = counting(60, 0x45);
    blinded.asset_surjection_proof = counting(61, 0x46);
    blinded.blinding_key = point(10);
    blinded.ecdh_key = point(11);
    // Zero is a real index here, distinct from an unset field.
    blinded.blinder_index = 0;
    blinded.blind_value_proof = counting(62, 0x47);
    blinded.blind_asset_proof = counting(63, 0x48);
    blinded.extras.push_back({{0xf2, {}}, {0x03}, std::nullopt});
    pset.outputs.push_back(blinded);

    PsetOutput fee;
    fee.amount = 250;
    fee.asset = filled<AssetId>(0xf0);
    // The asset has both forms but no blind proof. The built transaction takes the commitment.
    fee.asset_commitment = commitment<AssetCommitment>(0x0b, 0x49);
    // An empty script marks a fee output in Elements. The field must still be set, because the
    // parser refuses an output that has no script entry.
    fee.script = Script();
    pset.outputs.push_back(fee);
    return pset;
}

}  // namespace fixture
