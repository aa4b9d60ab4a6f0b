/*
 * Signs the fixture PSET and changed copies of it with the software signer, and checks the
 * signatures by routes that do not rely on the signer's own count. The full route goes from
 * signing through a comparison of the PSET before and after, then finalising and extraction, to a
 * check of each input against the output it spends. A table of single changes covers which inputs
 * are signed, which are passed over and which errors leave the PSET untouched. The remaining tests
 * cover repeated signing, a failure halfway, and the two functions that add one signature to one
 * input.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/bitcoin/src/script.h"
#include "platform/elements/src/sighash.h"
#include "platform/secp/src/ecdsa.h"
#include "platform/secp/src/schnorr.h"
#include "zorv_common/src/pset.h"
#include "zorv_signer/tests/sign_fixture.h"

namespace zorv_signer::software {
namespace {

using elements::Pset;
using namespace sign_fixture;

// Keeps the order of the inputs, because the taproot digest commits to the spent outputs of all
// inputs by position. An input without a witness UTXO must not reach this function.
std::vector<elements::TxOut> spent_outputs(const Pset& pset) {
    std::vector<elements::TxOut> out;
    for (const auto& input : pset.inputs) out.push_back(*input.witness_utxo);
    return out;
}

// Checks the spend of input `index` of the network transaction `tx` as a node would for these
// three templates: the witness (and for P2SH the script) must reveal what the spent script
// commits to, and the signature must hold over the digest of `tx` itself.
void expect_valid_spend(const elements::Transaction& tx, std::size_t index,
                        const std::vector<elements::TxOut>& spent) {
    // A failed ASSERT below leaves only this function, so the caller's loop goes on to the next
    // input; the trace tells which one failed.
    SCOPED_TRACE(index);
    const elements::SighashCache cache(tx);
    const auto& in = tx.inputs[index];
    const auto& script = spent[index].script_pubkey;
    const auto& stack = in.witness.script_witness;
    if (auto program = bitcoin::match_p2tr(script)) {
        ASSERT_TRUE(in.script_sig.empty());
        ASSERT_EQ(stack.size(), 1u);
        ASSERT_TRUE(stack[0].size() == 64 || stack[0].size() == 65);
        // A 64-byte signature means the default type 0x00; any other type is appended as byte 65
        // and has to enter the digest.
        const std::uint8_t type = stack[0].size() == 65 ? stack[0][64] : 0x00;
        const auto digest = cache.taproot(index, spent, type, kGenesis);
        ASSERT_TRUE(digest);
        const auto sig = *secp::SchnorrSignature::from_span<secp::SchnorrSignature>(
            base::ByteSpan(stack[0]).first(64));
        // The key comes from the spent script, so it is the tweaked output key. A signature made
        // with the untweaked internal key would fail here.
        EXPECT_TRUE(secp::verify_schnorr(sig, digest->span(),
                                         *secp::XOnlyPublicKey::parse(program->span())));
        return;
    }
    bitcoin::Script program_script = script;
    if (auto script_hash = bitcoin::match_p2sh(script)) {
        // The script signature pushes the redeem script, which must hash to the output.
        ASSERT_GE(in.script_sig.bytes.size(), 2u);
        // A push this short is its length followed by the data. A P2WPKH script has 22 bytes, so
        // the script signature has 23 and starts with 22.
        ASSERT_EQ(in.script_sig.bytes[0], in.script_sig.bytes.size() - 1);
        program_script = bitcoin::Script(
            base::Bytes(in.script_sig.bytes.begin() + 1, in.script_sig.bytes.end()));
        ASSERT_EQ(crypto::hash160(program_script.bytes), *script_hash);
    } else {
        ASSERT_TRUE(in.script_sig.empty());
    }
    // From here both ECDSA templates are alike: the program is either the spent script itself or
    // the redeem script just revealed.
    const auto key_hash = bitcoin::match_p2wpkh(program_script);
    ASSERT_TRUE(key_hash);
    ASSERT_EQ(stack.size(), 2u);
    ASSERT_EQ(crypto::hash160(stack[1]), *key_hash);
    const auto sig = bitcoin::EcdsaSig::parse(stack[0]);
    ASSERT_TRUE(sig);
    // For P2WPKH the digest uses the P2PKH script of the same key hash as its script code. It also
    // commits to the spent value, and the type is the one that the signature carries.
    const auto digest = cache.segwit_v0(index, bitcoin::p2pkh_script(*key_hash), spent[index].value,
                                        sig->sighash_type);
    ASSERT_TRUE(digest);
    EXPECT_TRUE(secp::verify_ecdsa(sig->signature, *digest, *secp::PublicKey::parse(stack[1])));
}

// The final script signature and witness of the three templates, from the PSET's signatures.
void finalise(Pset& pset) {
    for (auto& input : pset.inputs) {
        // The taproot input has no partial signatures, so it must be taken before the check for
        // exactly one.
        if (input.tap_key_sig) {
            input.final_script_witness = bitcoin::Witness{input.tap_key_sig->serialize()};
            continue;
        }
        // An input that nobody signed fails here, so a PSET with the foreign input cannot be
        // finalised this way.
        ASSERT_EQ(input.partial_sigs.size(), 1u);
        const auto& [key, sig] = *input.partial_sigs.begin();
        // The order is fixed: signature first, then the key, as expect_valid_spend reads them.
        input.final_script_witness = bitcoin::Witness{sig.serialize(), key.serialize()};
        if (input.redeem_script) {
            // One length byte is a valid push only up to 75 bytes; the redeem script here has 22.
            base::Bytes push{static_cast<std::uint8_t>(input.redeem_script->bytes.size())};
            base::append(push, input.redeem_script->bytes);
            input.final_script_sig = bitcoin::Script(push);
        }
    }
}

TEST(SwSignerSignTest, SignsItsSegwitAndTaprootInputsWithValidSignatures) {
    const auto s = signer();
    // The foreign input is left out because it would stay unsigned and the transaction could not
    // be finalised.
    const Pset unsigned_pset = pset(s, false);
    Pset signed_pset = unsigned_pset;
    const auto count = s.sign(signed_pset);
    ASSERT_TRUE(count) << count.error().what();
    EXPECT_EQ(*count, 3u);

    // An outside check of the same PSET finds exactly these three, valid and the signer's.
    const auto verified =
        zorv_common::pset::verify_added_sigs(unsigned_pset, signed_pset, s.fingerprint());
    ASSERT_TRUE(verified) << verified.error().what();
    EXPECT_EQ(*verified, 3u);

    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(signed_pset.inputs[i].partial_sigs.size(), 1u);
        const auto& sig = signed_pset.inputs[i].partial_sigs.begin()->second;
        EXPECT_EQ(sig.sighash_type, 0x01);
        // The compact form starts with R, highest byte first. Below 0x80, R needs no padding byte
        // in DER, which keeps the signature one byte shorter.
        EXPECT_LT(sig.signature.serialize_compact()[0], 0x80) << "R is not low";
    }
    ASSERT_TRUE(signed_pset.inputs[2].tap_key_sig);
    // No type was declared, so none is stored and the signature serialises to 64 bytes, the form
    // that expect_valid_spend reads as type 0x00.
    EXPECT_EQ(signed_pset.inputs[2].tap_key_sig->sighash_type, std::nullopt);

    finalise(signed_pset);
    const auto tx = elements::extract_transaction(signed_pset);
    ASSERT_TRUE(tx) << tx.error().what();
    const auto spent = spent_outputs(signed_pset);
    // The digests are computed from the extracted transaction, not from the PSET, so a field lost
    // in extraction would show up as an invalid signature.
    for (std::size_t i = 0; i < tx->inputs.size(); ++i) expect_valid_spend(*tx, i, spent);
}

// What a signing of one changed fixture PSET gives: the count of signatures and the inputs' new
// signatures, or the error text with the PSET left as it was.
struct Case {
    const char* name;
    // Applied before the copy that gets signed is made, so `before` and `after` differ only by
    // what signing did.
    std::function<void(Pset&)> change;
    // A number means that signing succeeds with that count; a string is the whole error text,
    // compared exactly.
    std::variant<std::uint32_t, std::string> expected;
    // Runs only when a count is expected; a null function means that the count and the outside
    // check are enough.
    std::function<void(const Pset& before, const Pset& after)> check = nullptr;
};

// The counts are out of the three inputs that belong to the signer. The error cases also show the
// order of work: a bad type on input 2 leaves inputs 0 and 1 unsigned, so no signature is added
// until every message has been computed.
TEST(SwSignerSignTest, SignsOnlyWhatIsItsOwnAndComputesEveryMessageFirst) {
    const auto s = signer();
    const auto other = *bitcoin::Fingerprint::parse("0badf00d");
    const Case cases[] = {
        {"the fixture: the foreign input is left", [](Pset&) {}, 3u,
         [](const Pset&, const Pset& after) { EXPECT_TRUE(after.inputs[3].partial_sigs.empty()); }},
        {"no inputs", [](Pset& p) { p.inputs.clear(); }, 0u},
        {"no input with the signer's fingerprint",
         [&](Pset& p) {
             for (auto& in : p.inputs) {
                 for (auto& [key, source] : in.bip32_derivation) source.fingerprint = other;
                 for (auto& [key, origin] : in.tap_key_origins) origin.source.fingerprint = other;
             }
         },
         0u},
        {"two derivations of the signer on one input",
         [&](Pset& p) {
             // The spent script pays to the key at 0/0 only, yet the count rises to 4: a matching
             // origin is enough, and the script is not consulted to choose among keys.
             const auto second = public_key_at(s, "m/84h/1h/0h/0/1");
             p.inputs[0].bip32_derivation[{second, true}] = {s.fingerprint(),
                                                             path("m/84h/1h/0h/0/1")};
         },
         4u,
         [](const Pset&, const Pset& after) {
             EXPECT_EQ(after.inputs[0].partial_sigs.size(), 2u);
         }},
        {"a stated key that is not the one derived at its path",
         [&](Pset& p) {
             auto& derivations = p.inputs[0].bip32_derivation;
             const auto source = derivations.begin()->second;
             derivations.clear();
             // The path still ends in 0/0 while the key is the one at 0/9. The mismatch is no
             // error; the input is passed over and the other two are signed.
             derivations[{public_key_at(s, "m/84h/1h/0h/0/9"), true}] = source;
         },
         2u,
         [](const Pset&, const Pset& after) { EXPECT_TRUE(after.inputs[0].partial_sigs.empty()); }},
        {"an uncompressed stated key",
         [&](Pset& p) {
             // Map keys are const in place, so the node is taken out, changed and put back. The
             // derived key counts as compressed and no longer matches, which leaves 2.
             auto node = p.inputs[0].bip32_derivation.extract(p.inputs[0].bip32_derivation.begin());
             node.key().compressed = false;
             p.inputs[0].bip32_derivation.insert(std::move(node));
         },
         2u},
        {"an ECDSA input that declares SIGHASH_SINGLE|ANYONECANPAY",
         [](Pset& p) { p.inputs[1].sighash_type = 0x83; }, 3u,
         [](const Pset&, const Pset& after) {
             // 0x83 is SINGLE (0x03) with ANYONECANPAY (0x80). It must be kept in the field and
             // also end the serialised signature.
             EXPECT_EQ(after.inputs[1].partial_sigs.begin()->second.sighash_type, 0x83);
             EXPECT_EQ(after.inputs[1].partial_sigs.begin()->second.serialize().back(), 0x83);
         }},
        {"a taproot input that declares SIGHASH_ALL",
         [](Pset& p) { p.inputs[2].sighash_type = 0x01; }, 3u,
         [](const Pset&, const Pset& after) {
             EXPECT_EQ(after.inputs[2].tap_key_sig->sighash_type, 0x01);
         }},
        {"a taproot input that declares a type taproot has not",
         [](Pset& p) { p.inputs[2].sighash_type = 0x84; },
         "input #2: the declared sighash type is not valid for this input"},
        {"an ECDSA input that declares a non-standard type",
         [](Pset& p) { p.inputs[1].sighash_type = 0x84; },
         "input 1: non-standard sighash type 0x84"},
        {"an input of the signer without its spent output",
         [](Pset& p) { p.inputs[1].witness_utxo.reset(); },
         "input #1: the PSET does not carry the spent output"},
        {"a taproot input of the signer without the genesis hash",
         [](Pset& p) { p.extras.clear(); },
         "taproot input requires the ELIP-101 genesis hash, absent from the PSET"},
        {"a genesis hash of 31 bytes", [](Pset& p) { p.extras[0].value.pop_back(); },
         "taproot input requires the ELIP-101 genesis hash, absent from the PSET"},
        {"a foreign taproot input needs no genesis hash",
         [&](Pset& p) {
             // Clearing the extras drops the genesis hash, which is an error while the taproot
             // input is the signer's. With another fingerprint it is not, and the two ECDSA inputs
             // are signed.
             p.extras.clear();
             p.inputs[2].tap_key_origins.begin()->second.source.fingerprint = other;
         },
         2u},
        {"a taproot input with a signature already",
         [](Pset& p) { p.inputs[2].tap_key_sig = elements::SchnorrSig{}; }, 2u,
         [](const Pset& before, const Pset& after) {
             // The placeholder is no real signature, but its presence alone makes the signer leave
             // the input as it is.
             EXPECT_EQ(after.inputs[2].tap_key_sig, before.inputs[2].tap_key_sig);
         }},
        {"script-path keys of the signer are not signed",
         [&](Pset& p) {
             // A non-empty list of leaf hashes marks a script-path key. The count stays 3 because
             // the internal key still signs for the key path.
             p.inputs[2].tap_key_origins[x_only_at(s, "m/86h/1h/0h/0/5")] = {
                 {filled<bitcoin::TapLeafHash>(0x01)}, {s.fingerprint(), path("m/86h/1h/0h/0/5")}};
         },
         3u,
         [](const Pset&, const Pset& after) {
             EXPECT_TRUE(after.inputs[2].tap_script_sigs.empty());
         }},
        {"a taproot internal key of the signer tweaked by a script tree",
         [&](Pset& p) {
             const auto root = filled<bitcoin::TapNodeHash>(0x71);
             p.inputs[2].tap_merkle_root = root;
             // The spent script must be rebuilt from the same root, or the output key would not
             // match the tweak that the PSET describes.
             p.inputs[2].witness_utxo->script_pubkey = bitcoin::p2tr_script(
                 elements::taproot_output_key(*p.inputs[2].tap_internal_key, root)->key);
         },
         3u},
        {"a PSET that describes no transaction", [](Pset& p) { p.inputs[0].previous_txid.reset(); },
         "transaction extraction from PSET failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh PSET for each case keeps one change from reaching the next.
        Pset before = pset(s);
        c.change(before);
        Pset after = before;
        const auto result = s.sign(after);
        if (const auto* count = std::get_if<std::uint32_t>(&c.expected)) {
            ASSERT_TRUE(result) << result.error().what();
            EXPECT_EQ(*result, *count);
            if (c.check) c.check(before, after);
            // Whatever was added is valid and the signer's.
            const auto verified =
                zorv_common::pset::verify_added_sigs(before, after, s.fingerprint());
            ASSERT_TRUE(verified) << verified.error().what();
            // The comparison of the two PSETs has to find as many new signatures as the signer
            // reported.
            EXPECT_EQ(*verified, *count);
        } else {
            ASSERT_FALSE(result) << "signed " << *result;
            EXPECT_EQ(result.error().what(), std::get<std::string>(c.expected));
            // The whole PSET is compared, so a signature added to an earlier input before the
            // error would fail here.
            EXPECT_EQ(after, before);
        }
    }
}

TEST(SwSignerSignTest, SigningAgainAddsNothingAndChangesNoBytes) {
    const auto s = signer();
    Pset once = pset(s);
    ASSERT_EQ(*s.sign(once), 3u);
    Pset twice = once;
    const auto again = s.sign(twice);
    ASSERT_TRUE(again);
    // The count is of signatures added; one that is already there, or is replaced by its equal,
    // does not count.
    EXPECT_EQ(*again, 0u);
    // Holds only if a signature that is made again comes out with the same bytes, so a random
    // nonce would break it.
    EXPECT_EQ(twice, once);
}

// The counterpart to the error cases of the table: keys are derived after all messages are
// computed, so an error at this stage can leave the PSET partly signed.
TEST(SwSignerSignTest, KeepsSignaturesAddedBeforeADerivationFails) {
    const auto s = signer();
    Pset p = pset(s);
    // A path past the deepest key there can be: the message is computed, the key is not.
    std::vector<bitcoin::ChildNumber> steps(256, *bitcoin::ChildNumber::normal(0));
    p.inputs[1].bip32_derivation.begin()->second.path = bitcoin::DerivationPath(steps);
    const auto result = s.sign(p);
    ASSERT_FALSE(result);
    EXPECT_TRUE(std::holds_alternative<Bip32>(result.error().kind)) << result.error().debug();
    // Input 0 was signed before the failure and is not rolled back, so a caller must not take an
    // error to mean an unchanged PSET.
    EXPECT_EQ(p.inputs[0].partial_sigs.size(), 1u);
    EXPECT_TRUE(p.inputs[1].partial_sigs.empty());
}

// The secret key with the value n, as the bytes are read highest first. Zero is no valid key, so n
// must be at least 1.
secp::SecretKey key_of(std::uint8_t n) {
    base::ByteArray<32> bytes;
    bytes[31] = n;
    return *secp::SecretKey::parse(bytes.span());
}

// The function returns whether it added a signature. It refuses when the internal key is absent or
// is not the pair's, and when the input is signed already.
TEST(AddTapKeySigTest, SignsTheInternalKeyOnceForTheTweakedOutputKey) {
    const secp::Keypair keypair(key_of(7));
    const auto message = filled<crypto::Hash32>(0x11);
    elements::PsetInput input;
    EXPECT_FALSE(add_tap_key_sig(input, message, 0x00, keypair)) << "no internal key";
    input.tap_internal_key = secp::Keypair(key_of(8)).x_only_public_key();
    EXPECT_FALSE(add_tap_key_sig(input, message, 0x00, keypair)) << "another internal key";
    EXPECT_FALSE(input.tap_key_sig);

    input.tap_internal_key = keypair.x_only_public_key();
    // The root enters the tweak, so the signature must hold for an output key that differs from
    // the one without a script tree.
    input.tap_merkle_root = filled<bitcoin::TapNodeHash>(0x33);
    ASSERT_TRUE(add_tap_key_sig(input, message, 0x82, keypair));
    ASSERT_TRUE(input.tap_key_sig);
    EXPECT_EQ(input.tap_key_sig->sighash_type, 0x82);
    const auto output_key =
        elements::taproot_output_key(keypair.x_only_public_key(), input.tap_merkle_root);
    // The check is against the output key: the pair is passed in untweaked, and the tweak is
    // applied inside the call.
    EXPECT_TRUE(
        secp::verify_schnorr(input.tap_key_sig->signature, message.span(), output_key->key));

    const auto first = input.tap_key_sig;
    // The other type, 0x00, would show if the first signature, made with 0x82, had been replaced.
    EXPECT_FALSE(add_tap_key_sig(input, message, 0x00, keypair)) << "signed already";
    EXPECT_EQ(input.tap_key_sig, first);
}

// Here a second call does replace the signature, unlike the taproot function; the return value
// tells only whether the key is new to the input.
TEST(AddPartialSigTest, SignsWithLowRAndReplacesTheSignatureOfTheSameKey) {
    const auto key = key_of(9);
    const bitcoin::PublicKey public_key{key.public_key(), true};
    // Half of all first signatures have a high R, so some of these need grinding.
    for (std::uint8_t n = 0; n < 16; ++n) {
        SCOPED_TRACE(n);
        const auto message = filled<crypto::Hash32>(n);
        elements::PsetInput input;
        EXPECT_TRUE(add_partial_sig(input, message, 0x01, key));
        // The message is given ready-made, so the type does not change what is signed; 0x81 serves
        // to show that the second call took effect.
        EXPECT_FALSE(add_partial_sig(input, message, 0x81, key));
        ASSERT_EQ(input.partial_sigs.size(), 1u);
        const auto& sig = input.partial_sigs.at(public_key);
        EXPECT_EQ(sig.sighash_type, 0x81);
        // Without grinding, each message would pass with a chance of one half, so all 16 would
        // pass with a chance of 1 in 65,536.
        EXPECT_LT(sig.signature.serialize_compact()[0], 0x80);
        EXPECT_TRUE(secp::verify_ecdsa(sig.signature, message, key.public_key()));
    }
}

}  // namespace
}  // namespace zorv_signer::software
