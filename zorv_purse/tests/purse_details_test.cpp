// Filling a PSET's own inputs and outputs from the wallet's descriptor.
#include <gtest/gtest.h>

#include "platform/descriptor/src/spend_info.h"
#include "zorv_purse/src/purse.h"
#include "zorv_purse/tests/purse_fixture.h"

namespace zorv_purse::purse {
namespace {

using fixture::own_script;

// Builds an input that spends output 0 of a txid made from `n`, so a different `n` per input keeps
// the inputs of one PSET apart. With `nullopt` the `witness_utxo` stays unset, and the input
// carries no script by which a wallet could recognise it.
elements::PsetInput spending(const std::optional<bitcoin::Script>& script, std::uint8_t n) {
    elements::PsetInput input;
    input.previous_txid = fixture::filled<Txid>(n);
    input.output_index = 0;
    if (script) {
        input.witness_utxo =
            elements::TxOut{elements::AssetId{}, std::uint64_t{2000}, {}, *script, {}};
    }
    return input;
}

elements::PsetOutput paying(const bitcoin::Script& script) {
    elements::PsetOutput output;
    output.amount = 1000;
    output.asset = elements::AssetId{};
    output.script = script;
    return output;
}

::descriptor::Descriptor definite(Chain chain, std::uint32_t index) {
    return fixture::wallet_descriptor().definite_descriptor(chain, index).value();
}

// A wallet that knows its first scripts of both chains.
Purse scanned_wallet(const std::string& descriptor = fixture::kWalletDescriptor) {
    Purse purse = fixture::build(fixture::builder(descriptor));
    update::Update u;
    // `first_batches()` derives from the default descriptor, indexes 0 to 19 on both chains. Those
    // scripts would not belong to any other descriptor, so such a wallet gets an empty update
    // instead.
    if (descriptor == fixture::kWalletDescriptor) u.derived_scripts = fixture::first_batches();
    EXPECT_TRUE(purse.apply_update(u));
    return purse;
}

TEST(PurseDetails, FillsOnlyTheWalletsOwnInputsAndOutputs) {
    const Purse purse = scanned_wallet();
    const bitcoin::Script foreign = fixture::script(0xee);
    elements::Pset pset;
    // External 4 here and Internal 2 below lie within the first 20 indexes the wallet was fed; an
    // index of 20 or more would be unknown to it and stay unfilled.
    pset.inputs = {spending(own_script(Chain::External, 4), 1), spending(foreign, 2),
                   spending(std::nullopt, 3)};
    pset.outputs = {paying(foreign), paying(own_script(Chain::Internal, 2))};
    // `add_details` writes into the PSET it is given, so the untouched entries can only be
    // compared with a copy taken first.
    const elements::Pset before = pset;

    ASSERT_TRUE(purse.add_details(pset));

    // The expected derivation comes straight from the descriptor layer, independent of the
    // wallet's own lookup.
    const auto own_in = ::descriptor::spend_info(definite(Chain::External, 4)).value();
    // Without this check, two empty derivations would compare equal below and the test would pass
    // with nothing filled.
    EXPECT_FALSE(own_in.bip32_derivation.empty());
    EXPECT_EQ(pset.inputs[0].bip32_derivation, own_in.bip32_derivation);
    EXPECT_EQ(pset.inputs[1], before.inputs[1]) << "another wallet's input";
    EXPECT_EQ(pset.inputs[2], before.inputs[2]) << "no spent output to know it by";
    EXPECT_EQ(pset.outputs[0], before.outputs[0]);
    EXPECT_EQ(pset.outputs[1].bip32_derivation,
              ::descriptor::spend_info(definite(Chain::Internal, 2))->bip32_derivation);

    // The account key with its origin, once for both chains.
    const auto keys = purse.purse_descriptor().confidential()->descriptor.extended_keys();
    // The descriptor has one key with `<0;1>` for the two chains, hence one entry and not two.
    ASSERT_EQ(pset.xpubs.size(), 1u);
    EXPECT_EQ(pset.xpubs.at(keys.front().xpub), keys.front().origin->key_source());
    EXPECT_EQ(pset.xpubs.begin()->second.path.to_string(), "84'/1776'/0'");
}

TEST(PurseDetails, AddsTheKeysToAPsetOfOtherWalletsAndNothingForAListOfScripts) {
    const std::string list = ":0014000102030405060708090a0b0c0d0e0f10111213";
    const auto foreign_only = [] {
        elements::Pset pset;
        pset.inputs = {spending(fixture::script(0xee), 1)};
        pset.outputs = {paying(fixture::script(0xef))};
        return pset;
    };
    elements::Pset pset = foreign_only();
    ASSERT_TRUE(scanned_wallet().add_details(pset));
    EXPECT_EQ(pset.inputs, foreign_only().inputs);
    EXPECT_EQ(pset.outputs, foreign_only().outputs);
    // The account key is added even though no input or output matched the wallet.
    EXPECT_EQ(pset.xpubs.size(), 1u);

    elements::Pset own_list;
    // Dropping the leading colon leaves the script's hex. The input spends the very script on the
    // list, so the PSET staying unchanged is not down to a foreign script.
    own_list.inputs = {spending(bitcoin::Script(*base::from_hex(list.substr(1))), 1)};
    const elements::Pset unchanged = own_list;
    ASSERT_TRUE(scanned_wallet(list).add_details(own_list));
    EXPECT_EQ(own_list, unchanged);
}

// A script the wallet holds at a path the descriptor does not give it: the descriptor layer
// refuses it, and what was filled before stays.
TEST(PurseDetails, ReportsTheScriptsItCannotFill) {
    const auto key =
        fixture::wallet_descriptor()
            .derive_script_and_blinding_key(Chain::External, bitcoin::ChildNumber::from_u32(0))
            ->second;
    const bitcoin::Script misplaced = fixture::script(0x4d);
    const bitcoin::Script hardened = fixture::script(0x48);
    Purse purse = scanned_wallet();
    update::Update u;
    // Index 30 is past the batches already applied, so it replaces no known script. The hardened
    // index can't be derived from an xpub at all.
    u.derived_scripts = {
        {Chain::External, *bitcoin::ChildNumber::normal(30), misplaced, key},
        {Chain::External, *bitcoin::ChildNumber::hardened(1), hardened, key},
    };
    // The update is accepted as it is; the mismatch with the descriptor only surfaces in
    // `add_details`.
    ASSERT_TRUE(purse.apply_update(u));

    struct Case {
        std::string name;
        bitcoin::Script input;
        bitcoin::Script output;
        std::string error;
    };
    const Case cases[] = {
        {"input", misplaced, own_script(Chain::Internal, 0), "UtxoUpdateError"},
        {"output", own_script(Chain::Internal, 0), misplaced, "OutputUpdateError"},
        {"hardened", hardened, own_script(Chain::Internal, 0), "Generic"},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh PSET, because a failed call leaves its partial fills behind.
        elements::Pset pset;
        // The good input comes before the bad script, so there is something already filled when
        // the error occurs.
        pset.inputs = {spending(own_script(Chain::External, 1), 1), spending(c.input, 2)};
        pset.outputs = {paying(c.output)};
        const auto added = purse.add_details(pset);
        ASSERT_FALSE(added) << c.name;
        // Only the start of the debug text is compared, leaving the details after the error's name
        // free to change.
        EXPECT_TRUE(added.error().debug().starts_with(c.error)) << added.error().debug();
        EXPECT_FALSE(pset.inputs[0].bip32_derivation.empty()) << c.name << ": kept";
        // The account key must be absent after a failure, unlike the first input's derivation,
        // which stays.
        EXPECT_TRUE(pset.xpubs.empty()) << c.name;
    }
}

}  // namespace
}  // namespace zorv_purse::purse
