/*
 * Runs verify_added_sigs on pairs of PSETs, one as sent and one as returned, and compares either
 * the count of added signatures or the exact error text. Each row of the case table starts from a
 * fresh unsigned PSET and a copy of it, and its callback edits one or both before the check runs.
 * In the rows input 0 takes ECDSA partial signatures, input 1 a taproot key-path signature and
 * input 2 a script-path signature. A change made to both PSETs tests the signature rules, since a
 * change to the returned one alone is refused as a data mismatch.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "platform/base/src/hex.h"
#include "platform/secp/src/scalar.h"
#include "zorv_common/src/pset.h"
#include "zorv_common/tests/signing_fixture.h"

namespace zorv_common::pset {
namespace {

using elements::Pset;
using namespace signing_fixture;

// The signature with s replaced by n - s: the same signature in its high-S form.
secp::EcdsaSignature high_s(const secp::EcdsaSignature& sig) {
    // The group order n of secp256k1, most significant byte first, parsed once on the first call.
    static const auto order = *base::from_hex_fixed<base::ByteArray<32>>(
        "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
    // The compact form is r in bytes 0 to 31 and s in bytes 32 to 63, both big-endian; r stays as
    // it is.
    base::ByteArray<64> compact = sig.serialize_compact();
    int borrow = 0;
    // Subtracts byte by byte from the least significant end, carrying a borrow. If s ends in 0x50,
    // the first step is 0x41 - 0x50 = -15, so 241 (0xf1) is stored and 1 is borrowed from the next
    // byte. As s is below n, no borrow is left at the end.
    for (int i = 31; i >= 0; --i) {
        int d = order[i] - compact[32 + i] - borrow;
        borrow = d < 0;
        // d runs from -256 (0 - 255 - 1) to 255, so adding 256 once always brings a negative d
        // back into a byte.
        compact[32 + i] = static_cast<std::uint8_t>(d + (borrow ? 256 : 0));
    }
    return *secp::EcdsaSignature::parse_compact(compact.span());
}

// A valid signature by `key`, over a message that is none of the PSET's.
bitcoin::EcdsaSig unrelated_sig(const secp::SecretKey& key) {
    // Serves the rows where the signature only has to be well formed, because the check stops
    // before verifying it or is meant to find it invalid.
    return {secp::sign_ecdsa(key, filled<base::ByteArray<32>>(0x01)), 0x01};
}

// The expected text comes from the error value itself, so the rows pin which error is returned and
// leave its wording free to change.
std::string text(const auto& kind) {
    return PsetValidationError{kind}.what();
}

// A sighash failure reaches the caller nested inside Sighash, so the expected text needs the same
// wrapping.
std::string sighash_text(sighash::SighashError error) {
    return PsetValidationError{Sighash{std::move(error)}}.what();
}

// One change to the PSET sent and to the PSET returned, and what the check says: the count of
// added signatures, or the error text.
struct Case {
    const char* name;
    std::function<void(Pset& sent, Pset& returned)> change;
    // Rows spell counts as std::size_t{1} because a plain int would be a narrowing conversion,
    // which the variant does not accept.
    std::variant<std::size_t, std::string> expected;
};

// Both PSETs get the change; the returned one then gets the signatures.
std::function<void(Pset&, Pset&)> both(std::function<void(Pset&)> change,
                                       std::function<void(Pset&)> sign) {
    // Captures by value, since the closure outlives both parameters. The change has to come before
    // signing so that a signature computed from the PSET covers the changed data.
    return [=](Pset& sent, Pset& returned) {
        change(sent);
        change(returned);
        sign(returned);
    };
}

// The map key for rows that place input 0's signature by hand. It is initialised before main, so
// wpkh_key must not depend on a global of another source file that is itself set up at run time.
const bitcoin::PublicKey kWpkhKey{wpkh_key().public_key(), true};

TEST(VerifyAddedSigsTest, AcceptsOnlyValidAddedSignatures) {
    // The rows go from accepted answers to changed data, then partial, key-path and script-path
    // signatures, then sighashes that cannot be computed, and last the order in which faults are
    // reported.
    const Case cases[] = {
        {"nothing added", [](Pset&, Pset&) {}, std::size_t{0}},
        {"one partial signature", [](Pset&, Pset& r) { add_wpkh_sig(r); }, std::size_t{1}},
        {"a signature of each kind",
         [](Pset&, Pset& r) {
             add_wpkh_sig(r);
             add_key_path_sig(r);
             add_script_path_sig(r);
         },
         std::size_t{3}},
        {"signatures already sent are kept and not counted",
         [](Pset& s, Pset& r) {
             // The returned PSET holds two signatures, one of which was sent, so the count is 1.
             // This needs add_wpkh_sig to give the same signature both times; a differing one
             // would be reported as removed.
             add_wpkh_sig(s);
             add_wpkh_sig(r);
             add_key_path_sig(r);
         },
         std::size_t{1}},
        {"an output amount changed",
         [](Pset&, Pset& r) {
             // A signature is present as well, yet the error is the data mismatch: a changed
             // transaction is reported ahead of any signature it invalidates.
             add_wpkh_sig(r);
             r.outputs[0].amount = 148'000;
         },
         text(DataMismatch{})},
        {"an output script changed",
         [](Pset&, Pset& r) { r.outputs[0].script = bitcoin::Script(base::Bytes{0x51}); },
         text(DataMismatch{})},
        {"an output added", [](Pset&, Pset& r) { r.outputs.push_back(r.outputs[0]); },
         text(DataMismatch{})},
        {"an input's sequence changed",
         [](Pset&, Pset& r) {
             add_wpkh_sig(r);
             r.inputs[0].sequence = 0xffffffff;
         },
         text(DataMismatch{})},
        {"a global proprietary entry added",
         [](Pset&, Pset& r) {
             // The raw key and its decoded form have to agree: type 0xfc with data 01 78 01 is a
             // one-byte prefix 0x78 followed by subtype 1.
             r.extras.push_back(
                 {{0xfc, {0x01, 0x78, 0x01}}, {0x01}, bitcoin::ProprietaryKey{{0x78}, 1, {}}});
         },
         text(DataMismatch{})},
        {"an input finalised",
         [](Pset&, Pset& r) {
             // The witness below dereferences the first partial signature, so one must be added
             // first. Finalising counts as a change of data even when it uses a valid signature.
             add_wpkh_sig(r);
             r.inputs[0].final_script_witness = bitcoin::Witness{
                 r.inputs[0].partial_sigs.begin()->second.serialize(), kWpkhKey.serialize()};
         },
         text(DataMismatch{})},
        {"a sighash type declared", [](Pset&, Pset& r) { r.inputs[0].sighash_type = 0x01; },
         text(DataMismatch{})},
        {"a key origin added",
         [](Pset&, Pset& r) {
             // The origin names the expected signer and is still refused, because origins must
             // come from the sent PSET; otherwise an answer could supply the very origins its
             // signatures are checked against.
             r.inputs[1].bip32_derivation[{internal_key().public_key(), true}] =
                 origin(kSignerFingerprint, "m/0");
         },
         text(DataMismatch{})},
        {"a sent partial signature removed", [](Pset& s, Pset&) { add_wpkh_sig(s); },
         text(PartialSigsRemoved{{0}})},
        {"a sent partial signature changed",
         [](Pset& s, Pset& r) {
             add_wpkh_sig(s);
             add_wpkh_sig(r);
             // Only the type byte differs, so the comparison with the sent signature has to
             // include it; a change is reported in the same way as a removal.
             r.inputs[0].partial_sigs.begin()->second.sighash_type = 0x81;
         },
         text(PartialSigsRemoved{{0}})},
        {"a partial signature under a key without origin",
         [](Pset&, Pset& r) {
             // The signature is made for this input by the key it is filed under, which leaves the
             // absent origin as the only fault.
             r.inputs[0].partial_sigs.insert_or_assign({secret(50).public_key(), true},
                                                       ecdsa_sig(r, 0, secret(50)));
         },
         text(MissingKeyOrigin{{0}})},
        {"a partial signature of another signer",
         both(
             [](Pset& p) {
                 // The key and its signature stay right; only the fingerprint recorded for the key
                 // names someone else.
                 p.inputs[0].bip32_derivation.begin()->second.fingerprint = kOtherFingerprint;
             },
             add_wpkh_sig),
         text(WrongFingerprint{{0}})},
        {"a sighash byte other than the declared type",
         both([](Pset& p) { p.inputs[0].sighash_type = 0x83; },
              [](Pset& r) {
                  // The signature is made for type 0x01 and carries that byte, so it is consistent
                  // in itself and fails only against the declared 0x83. The next row signs with
                  // 0x83 and is accepted.
                  r.inputs[0].partial_sigs.insert_or_assign(kWpkhKey,
                                                            ecdsa_sig(r, 0, wpkh_key(), 0x01));
              }),
         text(InvalidSignature{})},
        {"the declared type signed with its byte",
         both([](Pset& p) { p.inputs[0].sighash_type = 0x83; },
              [](Pset& r) {
                  r.inputs[0].partial_sigs.insert_or_assign(kWpkhKey,
                                                            ecdsa_sig(r, 0, wpkh_key(), 0x83));
              }),
         std::size_t{1}},
        {"a high-S signature",
         [](Pset&, Pset& r) {
             auto sig = ecdsa_sig(r, 0, wpkh_key());
             // The negated s satisfies the same ECDSA equation, so the refusal concerns the form
             // of the signature and not its key or message.
             sig.signature = high_s(sig.signature);
             r.inputs[0].partial_sigs.insert_or_assign(kWpkhKey, sig);
         },
         text(InvalidSignature{})},
        {"a signature over another message",
         [](Pset&, Pset& r) {
             r.inputs[0].partial_sigs.insert_or_assign(kWpkhKey, unrelated_sig(wpkh_key()));
         },
         text(InvalidSignature{})},
        {"a partial signature on a taproot input",
         both(
             [](Pset& p) {
                 // The origin is put in both PSETs so that the key passes the origin checks and
                 // the failure comes from asking for an ECDSA sighash on a taproot input.
                 p.inputs[1].bip32_derivation[{internal_key().public_key(), true}] =
                     origin(kSignerFingerprint, "m/86h/1h/0h/0/0");
             },
             [](Pset& r) {
                 r.inputs[1].partial_sigs.insert_or_assign({internal_key().public_key(), true},
                                                           unrelated_sig(internal_key()));
             }),
         sighash_text({sighash::UnexpectedTaproot{{1}}})},
        {"a key-path signature on an input without internal key",
         both([](Pset& p) { p.inputs[1].tap_internal_key.reset(); },
              [](Pset& r) { r.inputs[1].tap_key_sig = elements::SchnorrSig{}; }),
         text(MissingInternalKey{{1}})},
        {"a key-path signature whose internal key has no origin",
         both([](Pset& p) { p.inputs[1].tap_key_origins.clear(); }, add_key_path_sig),
         text(MissingTapKeyOrigin{{1}})},
        {"a key-path signature of another signer",
         both(
             [](Pset& p) {
                 p.inputs[1].tap_key_origins.begin()->second.source.fingerprint = kOtherFingerprint;
             },
             add_key_path_sig),
         text(WrongFingerprint{{1}})},
        {"a key-path signature by the untweaked internal key",
         [](Pset&, Pset& r) {
             // The taproot output holds the tweaked key, so a signature by the internal key itself
             // does not verify against it. The std::nullopt says that no leaf is signed for.
             r.inputs[1].tap_key_sig =
                 schnorr_sig(r, 1, secp::Keypair(internal_key()), std::nullopt);
         },
         text(InvalidSignature{})},
        {"a key-path signature tweaked without the script tree",
         [](Pset&, Pset& r) {
             // Input 1 commits to a script tree, so the tweak has to include kMerkleRoot; leaving
             // it out yields another key.
             const auto tweaked =
                 elements::taproot_tweak_keypair(secp::Keypair(internal_key()), std::nullopt);
             r.inputs[1].tap_key_sig = schnorr_sig(r, 1, *tweaked, std::nullopt);
         },
         text(InvalidSignature{})},
        {"a key-path signature with a type other than the default declared",
         [](Pset&, Pset& r) {
             auto sig = key_path_sig(r);
             sig.sighash_type = 0x01;
             r.inputs[1].tap_key_sig = sig;
         },
         text(InvalidSignature{})},
        {"a key-path signature that spells out the default type",
         [](Pset&, Pset& r) {
             auto sig = key_path_sig(r);
             // BIP 341 writes the default type by leaving the byte out, and a trailing 0x00 makes
             // the signature invalid. An absent type and a type of zero are therefore different
             // values here.
             sig.sighash_type = 0x00;
             r.inputs[1].tap_key_sig = sig;
         },
         text(InvalidSignature{})},
        {"a key-path signature with the declared type",
         both([](Pset& p) { p.inputs[1].sighash_type = 0x81; },
              [](Pset& r) {
                  const auto tweaked =
                      elements::taproot_tweak_keypair(secp::Keypair(internal_key()), kMerkleRoot);
                  r.inputs[1].tap_key_sig = schnorr_sig(r, 1, *tweaked, std::nullopt, 0x81);
              }),
         std::size_t{1}},
        {"a sent key-path signature with another sighash type",
         [](Pset& s, Pset& r) {
             add_key_path_sig(s);
             // Copies the sent signature so that the type is all that differs, which makes this a
             // changed signature and not an added one.
             r.inputs[1].tap_key_sig = s.inputs[1].tap_key_sig;
             r.inputs[1].tap_key_sig->sighash_type = 0x01;
         },
         text(TapKeySigChanged{{1}})},
        {"a sent key-path signature removed", [](Pset& s, Pset&) { add_key_path_sig(s); },
         text(TapKeySigChanged{{1}})},
        {"a script-path signature for a leaf outside the key's origin",
         [](Pset&, Pset& r) {
             // The signature is made for this same leaf, so it is the origin's list of leaves that
             // refuses it.
             const auto other = filled<bitcoin::TapLeafHash>(0x01);
             r.inputs[2].tap_script_sigs[{x_only(leaf_key()), other}] =
                 schnorr_sig(r, 2, secp::Keypair(leaf_key()), other);
         },
         text(MissingTapKeyOrigin{{2}})},
        {"a script-path signature of another signer",
         both(
             [](Pset& p) {
                 p.inputs[2].tap_key_origins.begin()->second.source.fingerprint = kOtherFingerprint;
             },
             add_script_path_sig),
         text(WrongFingerprint{{2}})},
        {"a script-path signature for another leaf than signed",
         [](Pset&, Pset& r) {
             // Filed under kLeaf but computed without a leaf, so the message signed is not the one
             // the check computes for kLeaf.
             r.inputs[2].tap_script_sigs[{x_only(leaf_key()), kLeaf}] =
                 schnorr_sig(r, 2, secp::Keypair(leaf_key()), std::nullopt);
         },
         text(InvalidSignature{})},
        {"a sent script-path signature removed", [](Pset& s, Pset&) { add_script_path_sig(s); },
         text(TapScriptSigsRemoved{{2}})},
        {"a taproot signature without the genesis hash",
         [](Pset& s, Pset& r) {
             // The signature is made while the extras still hold the genesis hash, which the
             // taproot sighash needs. The extras are then cleared on both sides, as clearing one
             // would be a data mismatch.
             const auto sig = key_path_sig(r);
             s.extras.clear();
             r.extras.clear();
             r.inputs[1].tap_key_sig = sig;
         },
         sighash_text({sighash::MissingGenesisHash{}})},
        {"a partial signature on an input without its spent output",
         both([](Pset& p) { p.inputs[0].witness_utxo.reset(); },
              [](Pset& r) {
                  r.inputs[0].partial_sigs.insert_or_assign(kWpkhKey, unrelated_sig(wpkh_key()));
              }),
         sighash_text({sighash::MissingSpentOutput{{0}}})},
        {"faults on two inputs: the lower index is named",
         [](Pset& s, Pset& r) {
             // Input 2 has lost a sent signature and input 1 has a wrong fingerprint. Input 1 is
             // named, so the index decides before the kind of fault does.
             add_script_path_sig(s);
             r.inputs[1].tap_key_origins.begin()->second.source.fingerprint = kOtherFingerprint;
             s.inputs[1].tap_key_origins = r.inputs[1].tap_key_origins;
             add_key_path_sig(r);
         },
         text(WrongFingerprint{{1}})},
        {"faults of each kind on one input: the partial signature is named",
         both(
             [](Pset& p) {
                 p.inputs[1].tap_key_origins.begin()->second.source.fingerprint = kOtherFingerprint;
             },
             [](Pset& r) {
                 // The key-path signature alone would give WrongFingerprint for input 1;
                 // MissingKeyOrigin shows that partial signatures are looked at first within an
                 // input.
                 add_key_path_sig(r);
                 r.inputs[1].partial_sigs.insert_or_assign({secret(50).public_key(), true},
                                                           unrelated_sig(secret(50)));
             }),
         text(MissingKeyOrigin{{1}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pset sent = unsigned_pset();
        Pset returned = sent;
        c.change(sent, returned);
        // Copies taken after the change and before the check, to show below that the check leaves
        // both PSETs as they were.
        const Pset sent_before = sent;
        const Pset returned_before = returned;
        const auto result = verify_added_sigs(sent, returned, kSignerFingerprint);
        if (const auto* count = std::get_if<std::size_t>(&c.expected)) {
            // A failed ASSERT leaves the whole test, so later rows do not run; it also keeps
            // *result from being read when there is no count.
            ASSERT_TRUE(result) << result.error().what();
            EXPECT_EQ(*result, *count);
        } else {
            ASSERT_FALSE(result) << "accepted with " << *result << " signatures";
            EXPECT_EQ(result.error().what(), std::get<std::string>(c.expected));
        }
        EXPECT_EQ(sent, sent_before);
        EXPECT_EQ(returned, returned_before);
    }
}

TEST(VerifyAddedSigsTest, RefusesAPsetThatDescribesNoTransaction) {
    Pset sent = unsigned_pset();
    // The same PSET is passed on both sides, so no difference can be the cause: without the
    // previous txid no transaction can be built to compare or sign.
    sent.inputs[0].previous_txid.reset();
    EXPECT_EQ(verify_added_sigs(sent, sent, kSignerFingerprint).error().what(),
              "transaction extraction from PSET failed");
}

}  // namespace
}  // namespace zorv_common::pset
