/*
 * Checks that Liquid descriptors fill a PSET's inputs and outputs and that mismatched scripts, a
 * Bitcoin descriptor or an absent spent output are refused. The expected fields come from
 * spend_info for the same descriptor and index, and pset_of builds a PSET around the script that
 * results. The filled PSET is then serialised and parsed again, so it must hold only what the
 * format can carry.
 */
#include "platform/descriptor/src/pset_update.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/descriptor/src/spend_info.h"

namespace {

using descriptor::Descriptor;
using Kind = descriptor::Error::Kind;

const std::string kXpub =
    "tpubD6NzVbkrYhZ4XgiXtGrdW5XDAPFCL9h7we1vwNCpn8tGbBcgfVYjXyhWo4E1xkh56hjod1RhGjxbaTLV3X4FyWueji"
    "f"
    "B9jusQ46QzG87VKp";

Descriptor parse(const std::string& text) {
    auto parsed = Descriptor::parse(text);
    EXPECT_TRUE(parsed) << text << ": " << parsed.error().what();
    return *parsed;
}

// A PSET of one input spending `spent` and one explicit output paying `paid`, with the fields a
// PSET must carry to be written and read again.
elements::Pset pset_of(const bitcoin::Script& spent, const bitcoin::Script& paid) {
    elements::Pset pset;
    elements::PsetInput input;
    input.previous_txid = elements::Txid{};
    input.output_index = 0;
    // The value is explicit, not a commitment, and the fields given as {} stay empty.
    input.witness_utxo = elements::TxOut{elements::AssetId{}, std::uint64_t{2000}, {}, spent, {}};
    pset.inputs.push_back(std::move(input));
    elements::PsetOutput output;
    output.amount = 1000;
    output.asset = elements::AssetId{};
    output.script = paid;
    pset.outputs.push_back(std::move(output));
    return pset;
}

TEST(PsetUpdate, FillsLiquidInputsAndOutputs) {
    struct Case {
        std::string text;
    };
    // The cases cover a key hash, a multisig under two script hashes and a taproot tree, so
    // between them they use the redeem script, witness script and taproot fields.
    const Case cases[] = {
        {"elwpkh([01020304/84h/1h/0h]" + kXpub + "/<0;1>/*)"},
        {"elsh(wsh(multi(2,[05060708]" + kXpub + "/*,[01020304/3h/7h]" + kXpub + "/1/*)))"},
        {"eltr([01020304/86h/1h/0h]" + kXpub + "/0/*,pk([05060708]" + kXpub + "/2/*))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A descriptor with <0;1> gives its first branch here; one without it gives just itself.
        const auto account = parse(c.text).into_single_descriptors()->front();
        // The index has to be the one passed to the updates below, or the scripts would not match.
        const auto definite = account.at_index(6).value();
        const auto info = descriptor::spend_info(definite).value();
        auto pset = pset_of(info.script_pubkey, info.script_pubkey);
        ASSERT_TRUE(descriptor::update_input(pset, 0, account, 6));
        ASSERT_TRUE(descriptor::update_output(pset, 0, account, 6));
        descriptor::add_global_xpubs(pset, account);

        const auto& input = pset.inputs[0];
        const auto& output = pset.outputs[0];
        // These are compared even where the kind of script has no such field, so a field filled by
        // mistake fails as well.
        EXPECT_EQ(input.redeem_script, info.redeem_script);
        EXPECT_EQ(input.witness_script, info.witness_script);
        EXPECT_EQ(input.bip32_derivation, info.bip32_derivation);
        EXPECT_EQ(input.tap_internal_key, info.tap_internal_key);
        EXPECT_EQ(input.tap_merkle_root, info.tap_merkle_root);
        EXPECT_EQ(input.tap_scripts, info.tap_scripts);
        EXPECT_EQ(input.tap_key_origins, info.tap_key_origins);
        EXPECT_EQ(output.bip32_derivation, info.bip32_derivation);
        EXPECT_EQ(output.tap_key_origins, info.tap_key_origins);
        // Runs only for the taproot case. The leaf version appears both beside the script and in
        // the control block, and the two must agree on the Liquid value.
        for (const auto& [control, leaf] : input.tap_scripts) {
            EXPECT_EQ(leaf.leaf_version, 0xc4);
            EXPECT_EQ(control.leaf_version, 0xc4);
        }
        // Each case has at least one extended key with an origin, so something has to be recorded.
        EXPECT_FALSE(pset.xpubs.empty());
        // What was filled in is what the format can carry: it reads back the same.
        auto again = elements::parse_pset(elements::serialize(pset));
        ASSERT_TRUE(again) << again.error().what();
        EXPECT_EQ(*again, pset);
    }
}

TEST(PsetUpdate, RefusesOtherScriptsAndBitcoinDescriptors) {
    const auto account = parse("elwpkh([01020304/84h/1h/0h]" + kXpub + "/0/*)");
    const auto mine = account.at_index(0)->script_pubkey().value();
    const auto other = account.at_index(1)->script_pubkey().value();
    const auto bitcoin = parse("wpkh([01020304/84h/1h/0h]" + kXpub + "/0/*)");

    // Both sides carry the script of index 1 while the updates ask for index 0.
    auto pset = pset_of(other, other);
    const auto before = pset;
    EXPECT_EQ(descriptor::update_input(pset, 0, account, 0).error().what(),
              "input 0: it spends another script than the descriptor's");
    EXPECT_EQ(descriptor::update_output(pset, 0, account, 0).error().what(),
              "output 0: it pays another script than the descriptor's");
    // There is one output, so index 1 is just past the end.
    EXPECT_EQ(descriptor::update_output(pset, 1, account, 0).error().what(),
              "output 1 out of range (1 outputs)");
    EXPECT_EQ(pset, before);

    // A Liquid wpkh script has the same bytes as the Bitcoin one. The script therefore matches,
    // and only the dialect can cause the refusal.
    auto same_script = pset_of(mine, mine);
    EXPECT_EQ(descriptor::update_input(same_script, 0, bitcoin, 0).error().what(),
              "a Bitcoin descriptor cannot fill a Liquid transaction");
    // Without the spent output there is nothing to compare the descriptor's script with, so even
    // the right descriptor is refused.
    same_script.inputs[0].witness_utxo.reset();
    EXPECT_EQ(descriptor::update_input(same_script, 0, account, 0).error().kind, Kind::Psbt);
}

}  // namespace
