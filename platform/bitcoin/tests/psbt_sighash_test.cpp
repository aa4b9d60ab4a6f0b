/*
 * Checks that the messages computed from a PSBT are the ones its signatures were made over, by
 * verifying the signatures in the BIP vectors against them. A helper picks the vector PSBTs by
 * section and description text; a test then derives the unsigned transaction, builds a
 * SighashCache from it and asks for the ECDSA or taproot message by input index. The cache has to
 * come from the same unsigned transaction as the PSBT it is passed with. The last test damages
 * copies of one combined PSBT and compares the exact refusal texts.
 */
#include "platform/bitcoin/src/psbt_sighash.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/secp/src/ecdsa.h"
#include "platform/secp/src/schnorr.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using bitcoin::Psbt;
using bitcoin::SighashCache;
using vector_loader::load;

// The PSBTs of one section of a vector file whose description starts with "Bytes in Hex" or
// that carry their hex, in file order.
std::vector<Psbt> psbts_where(const char* file, const std::string& section_part,
                              const std::string& description_part = "") {
    const auto vectors = load(file);
    std::vector<Psbt> out;
    for (const auto& c : vectors["cases"]) {
        // A plain substring match: "valid PSBTs" would also be found in "invalid PSBTs", so the
        // description part has to narrow the choice to PSBTs that parse. The empty default matches
        // any description.
        if (c["section"].get<std::string>().find(section_part) == std::string::npos) continue;
        const std::string description = c["description"];
        if (description.find(description_part) == std::string::npos) continue;
        std::string h;
        if (c.contains("hex")) {
            h = c["hex"];
        } else if (auto at = description.find("<pre>70736274ff"); at != std::string::npos) {
            // The 5 is the length of the opening tag. With that tag at 10 and the closing one at
            // 115, the hex is the 100 characters from 15 on.
            h = description.substr(at + 5, description.find("</pre>") - at - 5);
        } else {
            continue;
        }
        auto psbt = bitcoin::parse_psbt(*base::from_hex(h));
        // A PSBT that does not parse fails the test but is left out of the result, so callers also
        // check how many they got.
        EXPECT_TRUE(psbt) << description;
        if (psbt) out.push_back(*psbt);
    }
    return out;
}

// The combined PSBT of BIP-174's role examples carries two signatures on each input: a P2SH
// multisig (legacy digest of the redeem script) and a P2SH-P2WSH multisig (BIP-143 digest of
// the witness script). Each verifies over the message computed here.
TEST(PsbtSighash, EcdsaMessagesVerifyTheExampleSignatures) {
    const auto combined = psbts_where("bips/bip-0174/test-vectors.json", "a combiner must create");
    ASSERT_EQ(combined.size(), 1u);
    const Psbt& psbt = combined[0];
    auto tx = bitcoin::unsigned_transaction(psbt);
    ASSERT_TRUE(tx);
    const SighashCache cache(*tx);
    int verified = 0;
    for (std::size_t i = 0; i < psbt.inputs.size(); ++i) {
        auto message = bitcoin::ecdsa_message(psbt, cache, i);
        ASSERT_TRUE(message) << message.error().what();
        // Type 1 is SIGHASH_ALL.
        EXPECT_EQ(message->sighash_type, 1u);
        ASSERT_EQ(psbt.inputs[i].partial_sigs.size(), 2u);
        for (const auto& [key, sig] : psbt.inputs[i].partial_sigs) {
            EXPECT_TRUE(secp::verify_ecdsa(sig.signature, message->digest, key.key)) << i;
            ++verified;
        }
    }
    // Two inputs with two signatures each. The count also fails the test if the loops had nothing
    // to verify.
    EXPECT_EQ(verified, 4);
}

// BIP-371's signed inputs: a key-path signature by the tweaked output key, and script-path
// signatures by the leaf keys, each over the message computed here.
TEST(PsbtSighash, TaprootMessagesVerifyTheExampleSignatures) {
    const char* file = "bips/bip-0371/test-vectors.json";
    const auto key_path = psbts_where(file, "valid PSBTs", "and signature");
    ASSERT_EQ(key_path.size(), 1u);
    {
        const Psbt& psbt = key_path[0];
        auto tx = bitcoin::unsigned_transaction(psbt);
        const SighashCache cache(*tx);
        auto message = bitcoin::taproot_message(psbt, cache, 0);
        ASSERT_TRUE(message) << message.error().what();
        // The witness program of a P2TR output is the x-only output key with the tweak already
        // applied, so the signature is checked against it and not against the internal key.
        const auto program = bitcoin::match_p2tr(bitcoin::spent_output(psbt, 0)->script_pubkey);
        auto output_key = secp::XOnlyPublicKey::parse(program->span());
        ASSERT_TRUE(psbt.inputs[0].tap_key_sig);
        EXPECT_TRUE(secp::verify_schnorr(psbt.inputs[0].tap_key_sig->signature, message->span(),
                                         *output_key));
    }
    int verified = 0;
    for (const auto& psbt : psbts_where(file, "valid PSBTs", "script path only input")) {
        auto tx = bitcoin::unsigned_transaction(psbt);
        const SighashCache cache(*tx);
        for (const auto& [key, sig] : psbt.inputs[0].tap_script_sigs) {
            // The map key pairs the signing key with the leaf hash. Passing the leaf hash asks for
            // the script-path message of that leaf.
            auto message = bitcoin::taproot_message(psbt, cache, 0, key.second);
            ASSERT_TRUE(message) << message.error().what();
            EXPECT_TRUE(secp::verify_schnorr(sig.signature, message->span(), key.first));
            // Without a leaf hash the same call gives the key-path message. The signature must
            // fail there, which shows that the leaf really enters the message.
            auto key_path_message = bitcoin::taproot_message(psbt, cache, 0);
            EXPECT_FALSE(secp::verify_schnorr(sig.signature, key_path_message->span(), key.first));
            ++verified;
        }
    }
    EXPECT_EQ(verified, 3);
}

TEST(PsbtSighash, RefusesWhatItCannotSign) {
    const auto combined = psbts_where("bips/bip-0174/test-vectors.json", "a combiner must create");
    ASSERT_EQ(combined.size(), 1u);
    // One cache serves all the cases, because the changes below touch only input fields and leave
    // the unsigned transaction as it was.
    const auto tx = *bitcoin::unsigned_transaction(combined[0]);
    const SighashCache cache(tx);
    struct Case {
        const char* name;
        std::function<void(Psbt&)> change;
        std::string text;
    };
    // Input 1 is P2SH-P2WSH, so its scripts form a chain: the output commits to the redeem script,
    // and that commits to the witness script. The cases remove or swap one link at a time, and the
    // text must name the link that broke.
    const Case cases[] = {
        {"no such input", [](Psbt&) {}, "input 2: no such input"},
        {"no spent output",
         [](Psbt& p) {
             // Either field can supply the spent output, so both have to go.
             p.inputs[1].witness_utxo.reset();
             p.inputs[1].non_witness_utxo.reset();
         },
         "input 1: the PSBT does not carry the spent output"},
        {"non-standard type", [](Psbt& p) { p.inputs[1].sighash_type = 0x04; },
         "input 1: non-standard sighash type 0x4"},
        {"no redeem script", [](Psbt& p) { p.inputs[1].redeem_script.reset(); },
         "input 1: no redeem script"},
        {"other redeem script",
         [](Psbt& p) { p.inputs[1].redeem_script = p.inputs[1].witness_script; },
         "input 1: the redeem script does not match the output"},
        {"no witness script", [](Psbt& p) { p.inputs[1].witness_script.reset(); },
         "input 1: no witness script"},
        {"other witness script",
         [](Psbt& p) { p.inputs[1].witness_script = p.inputs[0].redeem_script; },
         "input 1: the witness script does not match the output"},
    };
    for (const auto& c : cases) {
        Psbt psbt = combined[0];
        c.change(psbt);
        // The PSBT has inputs 0 and 1, so 2 is the first index out of range. The other cases
        // change input 1.
        const std::size_t index = std::string(c.name) == "no such input" ? 2 : 1;
        auto message = bitcoin::ecdsa_message(psbt, cache, index);
        ASSERT_FALSE(message) << c.name;
        EXPECT_EQ(message.error().what(), c.text) << c.name;
    }
    // A taproot message needs a taproot output.
    auto not_taproot = bitcoin::taproot_message(combined[0], cache, 1);
    ASSERT_FALSE(not_taproot);
    EXPECT_EQ(not_taproot.error().what(), "input 1: the spent output is not a taproot output");
}

}  // namespace
