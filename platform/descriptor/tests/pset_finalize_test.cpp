/*
 * Checks that a signed PSET input is turned into its final witness, and that an input that cannot
 * be satisfied is refused with a reason and left as it was. Fixture builds an unsigned PSET for
 * one kind of output and holds the keys that own it. Its sign methods compute the digest from the
 * PSET as it stands and store the signature there, and finalize then works on input 0. Signing
 * must come before finalizing, and anything a test wants to compare later has to be copied first,
 * because success clears the signing data.
 */
#include "platform/descriptor/src/pset_finalize.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/bitcoin/src/script.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/sighash.h"
#include "platform/secp/src/ecdsa.h"
#include "platform/secp/src/keys.h"

namespace {

using bitcoin::Script;

// One repeated byte gives keys that are the same in each run and easy to tell apart. The byte has
// to make a valid private key: 0x00 would give zero and 0xff a number above the curve order, and
// neither is accepted.
secp::SecretKey key(std::uint8_t byte) {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(byte);
    return *secp::SecretKey::parse(bytes);
}

bitcoin::PublicKey public_of(const secp::SecretKey& secret) {
    return bitcoin::PublicKey{secret.public_key(), true};
}

// The hash is taken over the serialised public key, the form that P2WPKH and P2PKH scripts commit
// to.
crypto::Hash20 key_hash(const secp::SecretKey& secret) {
    return crypto::hash160(public_of(secret).serialize());
}

enum class Kind { Wpkh, ShWpkh, WshMulti };

// One input of `kind` spending an explicit coin, in a PSET with one explicit output, and the
// keys that own it: one key, or the two keys of a 2-of-2 written in the script with the larger
// key first, so that the script's order is not the order of the signature map.
struct Fixture {
    elements::Pset pset;
    std::vector<secp::SecretKey> keys;
    // The script that the signature digest commits to. It is not always the script of the spent
    // output, so each kind sets it for itself.
    Script script_code;

    explicit Fixture(Kind kind) {
        elements::PsetInput input;
        input.previous_txid = elements::Txid{};
        input.previous_txid->bytes.fill(0x11);
        input.output_index = 1;
        elements::TxOut spent;
        spent.asset = elements::AssetId{};
        // The 50,000 spent equal the 49,000 paid plus the 1,000 fee below, all in one asset, so
        // the transaction balances.
        spent.value = std::uint64_t{50'000};
        switch (kind) {
            case Kind::Wpkh:
                keys.push_back(key(0x21));
                spent.script_pubkey = bitcoin::p2wpkh_script(key_hash(keys[0]));
                // For a P2WPKH output the segwit digest uses the P2PKH script of the same key
                // hash, not the witness program.
                script_code = bitcoin::p2pkh_script(key_hash(keys[0]));
                break;
            case Kind::ShWpkh: {
                keys.push_back(key(0x22));
                const Script redeem = bitcoin::p2wpkh_script(key_hash(keys[0]));
                // The output pays the hash of the redeem script, which is itself the P2WPKH
                // program. The wrapping leaves the script code as in the native case.
                spent.script_pubkey = bitcoin::p2sh_script(crypto::hash160(redeem.bytes));
                input.redeem_script = redeem;
                script_code = bitcoin::p2pkh_script(key_hash(keys[0]));
                break;
            }
            case Kind::WshMulti: {
                keys.push_back(key(0x23));
                keys.push_back(key(0x24));
                // The signature map sorts by public key, so it yields keys[1] first. Code that
                // copied the map's order into the witness would put the signatures in the wrong
                // order for the script, and the test would notice.
                if (public_of(keys[0]) < public_of(keys[1])) std::swap(keys[0], keys[1]);
                const Script ws =
                    *bitcoin::multisig_script(2, {keys[0].public_key(), keys[1].public_key()});
                spent.script_pubkey = bitcoin::p2wsh_script(crypto::sha256(ws.bytes));
                input.witness_script = ws;
                // For P2WSH the digest commits to the witness script itself.
                script_code = ws;
                break;
            }
        }
        input.witness_utxo = spent;
        for (const auto& k : keys) {
            // The origins are empty because only their presence matters: they give finalizing
            // something to clear.
            input.bip32_derivation.emplace(public_of(k), bitcoin::KeySource{});
        }
        pset.inputs.push_back(input);
        elements::PsetOutput out;
        out.script = bitcoin::p2wpkh_script(key_hash(key(0x30)));
        out.amount = 49'000;
        out.asset = elements::AssetId{};
        pset.outputs.push_back(out);
        elements::PsetOutput fee;
        // In Elements the fee is an output of its own, marked by an empty script.
        fee.script = Script();
        fee.amount = 1'000;
        fee.asset = elements::AssetId{};
        pset.outputs.push_back(fee);
    }

    // Built anew from the PSET at each call, so a change made to it before signing is reflected.
    // The sighash type is part of the digest and has to match the type stored with the signature.
    crypto::Hash32 digest(std::uint8_t type = 0x01) const {
        const auto tx = *elements::unsigned_transaction(pset);
        const elements::SighashCache cache(tx);
        return *cache.segwit_v0(0, script_code, pset.inputs[0].witness_utxo->value, type);
    }
    // The signature of key `i` over the input's digest, stored under `under` (its own key).
    void sign(std::size_t i, std::uint8_t type = 0x01,
              std::optional<bitcoin::PublicKey> under = std::nullopt) {
        const auto sig = secp::sign_ecdsa(keys[i], digest(type));
        // A second signature under the same key replaces the first, which lets a test overwrite a
        // good signature with a bad one.
        pset.inputs[0].partial_sigs.insert_or_assign(under.value_or(public_of(keys[i])),
                                                     bitcoin::EcdsaSig{sig, type});
    }
    void sign_all() {
        for (std::size_t i = 0; i < keys.size(); ++i) sign(i);
    }
    // The lookup throws if the key has no signature, so this may be called only after signing and
    // before finalizing removes the map.
    base::Bytes sig_bytes(std::size_t i) const {
        return pset.inputs[0].partial_sigs.at(public_of(keys[i])).serialize();
    }
};

std::expected<void, descriptor::FinalizeError> finalize(elements::Pset& pset) {
    const std::array<std::size_t, 1> first{0};
    // The block hash is left at its default: the signatures here are over segwit v0 digests, which
    // do not take one.
    return descriptor::finalize_inputs(pset, first, elements::BlockHash{});
}

TEST(PsetFinalize, BuildsEachKindsWitnessAndClearsWhatSigningUsed) {
    for (Kind kind : {Kind::Wpkh, Kind::ShWpkh, Kind::WshMulti}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Fixture f(kind);
        f.sign_all();
        // The signatures and scripts are copied now because a successful finalize empties the
        // fields they come from, while the expected witness needs them.
        std::vector<base::Bytes> sigs;
        for (std::size_t i = 0; i < f.keys.size(); ++i) sigs.push_back(f.sig_bytes(i));
        const auto redeem = f.pset.inputs[0].redeem_script;
        const auto ws = f.pset.inputs[0].witness_script;

        ASSERT_TRUE(finalize(f.pset)) << finalize(f.pset).error().error.what();
        const auto& input = f.pset.inputs[0];
        ASSERT_TRUE(input.final_script_witness.has_value());
        const auto& witness = *input.final_script_witness;
        switch (kind) {
            case Kind::Wpkh:
            case Kind::ShWpkh:
                // A P2WPKH witness is the signature followed by the public key; wrapping it in
                // P2SH changes only the script signature.
                EXPECT_EQ(witness, (elements::Witness{sigs[0], public_of(f.keys[0]).serialize()}));
                break;
            case Kind::WshMulti:
                // Signatures in the order of the keys in the script, after the empty item.
                EXPECT_EQ(witness, (elements::Witness{base::Bytes{}, sigs[0], sigs[1], ws->bytes}));
                break;
        }
        if (kind == Kind::ShWpkh) {
            ASSERT_TRUE(input.final_script_sig.has_value());
            // The P2SH wrapper is satisfied by a single push of the redeem script.
            EXPECT_EQ(*input.final_script_sig, Script().push_data(redeem->bytes));
        } else {
            // A native segwit spend must have an empty script signature, so the field stays unset.
            EXPECT_FALSE(input.final_script_sig.has_value());
        }
        EXPECT_TRUE(input.partial_sigs.empty());
        EXPECT_TRUE(input.bip32_derivation.empty());
        EXPECT_FALSE(input.redeem_script || input.witness_script || input.sighash_type);
        // The spent output is kept although the signing fields go: it still describes the coin
        // being spent.
        EXPECT_TRUE(input.witness_utxo.has_value());
        EXPECT_TRUE(elements::extract_transaction(f.pset).has_value());
    }
}

TEST(PsetFinalize, RefusesAnInputItCannotSatisfyAndLeavesItAsItWas) {
    const auto other = public_of(key(0x40));
    struct Case {
        const char* name;
        Kind kind;
        std::function<void(Fixture&)> sign;
        std::string reason;
    };
    // Each case starts from an unsigned fixture, spoils one thing and names the reason expected
    // for it.
    const std::vector<Case> cases = {
        {"no signature", Kind::Wpkh, [](Fixture&) {}, "no signature of the key the output pays"},
        {"signature of another key only", Kind::Wpkh,
         [&](Fixture& f) {
             // This signature is valid for its own key, but it is stored under a key that the
             // output does not pay, so it is never looked up for the witness.
             f.pset.inputs[0].partial_sigs.insert_or_assign(
                 other, bitcoin::EcdsaSig{secp::sign_ecdsa(key(0x40), f.digest()), 0x01});
         },
         "no signature of the key the output pays"},
        {"made by another key", Kind::ShWpkh,
         [](Fixture& f) {
             // Stored under the right key but made by another one, so only verifying the signature
             // can reveal it.
             f.pset.inputs[0].partial_sigs.insert_or_assign(
                 public_of(f.keys[0]),
                 bitcoin::EcdsaSig{secp::sign_ecdsa(key(0x41), f.digest()), 0x01});
         },
         "the signature does not verify"},
        {"over another message", Kind::Wpkh,
         [](Fixture& f) {
             crypto::Hash32 wrong = f.digest();
             // One flipped bit gives a digest that the right key signs correctly, though it is not
             // this input's.
             wrong.bytes[0] ^= 1;
             f.pset.inputs[0].partial_sigs.insert_or_assign(
                 public_of(f.keys[0]), bitcoin::EcdsaSig{secp::sign_ecdsa(f.keys[0], wrong), 0x01});
         },
         "the signature does not verify"},
        {"a type byte that is no sighash type", Kind::Wpkh, [](Fixture& f) { f.sign(0, 0x04); },
         "signature with the sighash type 0x04"},
        {"another type than the input asks for", Kind::WshMulti,
         [](Fixture& f) {
             // The input asks for 0x01 and the first signature has 0x83, which is SINGLE with
             // ANYONECANPAY. That is a valid type, so the refusal comes from the mismatch alone;
             // the second signature is as asked.
             f.pset.inputs[0].sighash_type = 0x01;
             f.sign(0, 0x83);
             f.sign(1);
         },
         "signature with the sighash type 0x83 where the input asks for 0x01"},
        {"one of two signatures", Kind::WshMulti, [](Fixture& f) { f.sign(1); },
         "1 of the 2 signatures needed"},
        {"a wrong signature among two", Kind::WshMulti,
         [](Fixture& f) {
             // The first signature is good, so finalizing must check each one and not stop at the
             // first that verifies.
             f.sign(0);
             f.pset.inputs[0].partial_sigs.insert_or_assign(
                 public_of(f.keys[1]),
                 bitcoin::EcdsaSig{secp::sign_ecdsa(key(0x42), f.digest()), 0x01});
         },
         "the signature does not verify"},
        {"a witness script the output does not pay", Kind::WshMulti,
         [](Fixture& f) {
             f.sign_all();
             // The last opcode, the multisig check, is replaced. The script keeps its length, but
             // its SHA-256 is no longer the one in the output.
             f.pset.inputs[0].witness_script->bytes.back() = bitcoin::op::kCheckSig;
         },
         "the witness script is not the one the output pays"},
        {"no redeem script", Kind::ShWpkh,
         [](Fixture& f) {
             f.sign_all();
             f.pset.inputs[0].redeem_script.reset();
         },
         "no redeem script"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.kind);
        c.sign(f);
        // Copied after the case has made its changes, so the comparison at the end sees only what
        // finalize did.
        const elements::Pset before = f.pset;
        const auto result = finalize(f.pset);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().input, 0u);
        EXPECT_EQ(result.error().error.what(), c.reason);
        EXPECT_EQ(f.pset, before);
    }
}

TEST(PsetFinalize, RefusesASpentOutputOfAnotherKind) {
    Fixture f(Kind::Wpkh);
    f.sign_all();
    // The signature and key are still there, but the spent output is now P2PKH, which is not a
    // segwit output.
    f.pset.inputs[0].witness_utxo->script_pubkey = bitcoin::p2pkh_script(key_hash(f.keys[0]));
    const auto result = finalize(f.pset);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().error.what(),
              "the spent output's script is of a kind not finalised here");
}

}  // namespace
