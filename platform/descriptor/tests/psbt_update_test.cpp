/*
 * Checks that a descriptor fills a PSBT's inputs and outputs with the scripts, key origins and
 * taproot data needed for signing, and that a refused update changes nothing. The first test
 * replays a published walk-through and compares the result down to its base64 text. The others
 * build a small PSBT with psbt_of, whose spent and paid scripts decide whether a descriptor
 * matches. The spent output has to be in the PSBT before update_input is called, because the
 * descriptor's script is compared with it.
 */
#include "platform/descriptor/src/psbt_update.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/descriptor/src/spend_info.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using descriptor::Descriptor;
using Kind = descriptor::Error::Kind;

// The base64 PSBT of the walk-through step whose section starts with `section`.
std::string walkthrough_psbt(const nlohmann::json& vectors, std::string_view section) {
    // The first match wins and the comparison is case-sensitive, which matters because two steps
    // have sections that differ only in their first letter.
    for (const auto& c : vectors["cases"]) {
        const std::string text = c["description"];
        if (c["section"].get<std::string>().starts_with(section) &&
            text.starts_with("Base64 String: <pre>")) {
            // The opening "Base64 String: <pre>" is 20 characters and the closing "</pre>" is 6,
            // so what remains is the bare base64.
            return text.substr(20, text.size() - 20 - 6);
        }
    }
    ADD_FAILURE() << "no step " << section;
    return "";
}

// A function that returns a value cannot use ASSERT_TRUE, so a failed parse is recorded with
// EXPECT_TRUE. The message is built only on failure, so error() is not called on a parsed
// descriptor.
Descriptor parse(const std::string& text) {
    auto parsed = Descriptor::parse(text);
    EXPECT_TRUE(parsed) << text << ": " << parsed.error().what();
    return *parsed;
}

// The updater of the standard's walk-through: the spent outputs are given, and the descriptors
// of the two inputs (2-of-2 in P2SH and in P2SH-P2WSH) and of the two outputs (P2WPKH) fill in
// the scripts and key origins it lists.
TEST(PsbtUpdate, FillsTheWalkthroughUpdate) {
    const auto vectors = vector_loader::load("bips/bip-0174/test-vectors.json");
    // The lower-case "must" selects the PSBT to start from and the upper-case "Must" the one the
    // updates should lead to.
    auto psbt =
        bitcoin::parse_psbt_base64(walkthrough_psbt(vectors, "must create this PSBT")).value();
    const auto expected =
        bitcoin::parse_psbt_base64(walkthrough_psbt(vectors, "Must create this PSBT")).value();

    // The outputs being spent, which the wallet knows from its history.
    psbt.inputs[0].non_witness_utxo = expected.inputs[0].non_witness_utxo;
    // Input 0 is plain P2SH and carries the whole previous transaction, since a legacy signature
    // does not commit to the amount. Input 1 is segwit, where the spent output alone is enough.
    psbt.inputs[1].witness_utxo = expected.inputs[1].witness_utxo;

    // The keys share the fingerprint and the first two hardened steps. Each descriptor below
    // closes the bracket with its own last step, so the first key's origin becomes
    // [d90c6a4f/0'/0'/0'].
    const std::string fp = "[d90c6a4f/0'/0'/";
    // These keys have no wildcard, so the descriptor is already definite and no index is passed.
    ASSERT_TRUE(descriptor::update_input(
        psbt, 0,
        parse("sh(multi(2," + fp +
              "0']029583bf39ae0a609747ad199addd634fa6108559d6c5cd39b4c2183f1a"
              "b96e07f," +
              fp +
              "1']02dab61ff49a14db6a7d02b0cd1fbb78fc4b18312b5b4e54dae4dba2fbfef5"
              "36d7))")));
    // The nesting calls for two scripts: the redeem script, which is the P2WSH program, and the
    // witness script with the multisig.
    ASSERT_TRUE(
        descriptor::update_input(psbt, 1,
                                 parse("sh(wsh(multi(2," + fp +
                                       "2']03089dc10c7ac6db54f91329af617333db388cead0c231f723379d"
                                       "1b99030b02dc," +
                                       fp +
                                       "3']023add904f3d6dcf59ddb906b0dee23529b7ffb9ed50e5e861519268"
                                       "60221f0e73)))")));
    ASSERT_TRUE(descriptor::update_output(
        psbt, 0,
        parse("wpkh(" + fp +
              "4']03a9a4c37f5996d3aa25dbac6b570af0650394492942460b354753ed9eeca58"
              "771)")));
    ASSERT_TRUE(descriptor::update_output(
        psbt, 1,
        parse("wpkh(" + fp +
              "5']027f6399757d2eff55a136ad02c684b1838b6556e5f1b6b34282a94b6b50051"
              "096)")));

    EXPECT_EQ(psbt, expected);
    // Equal structures could still be written differently, so the text is compared as well; it
    // also fixes the order of the serialised fields.
    EXPECT_EQ(bitcoin::to_base64(psbt), walkthrough_psbt(vectors, "Must create this PSBT"));
}

const std::string kXpub =
    "tpubD6NzVbkrYhZ4XgiXtGrdW5XDAPFCL9h7we1vwNCpn8tGbBcgfVYjXyhWo4E1xkh56hjod1RhGjxbaTLV3X4FyWueji"
    "f"
    "B9jusQ46QzG87VKp";

// A PSBT of one input spending `spent` and one output paying `paid`.
bitcoin::Psbt psbt_of(const bitcoin::Script& spent, const bitcoin::Script& paid) {
    bitcoin::Transaction tx;
    tx.inputs.push_back(bitcoin::TxIn{});
    tx.outputs.push_back(bitcoin::TxOut{1000, paid});
    auto psbt = bitcoin::psbt_from_unsigned_tx(tx).value();
    // An unsigned transaction names the output it spends but does not hold its script or amount,
    // so this has to be added to the PSBT afterwards.
    psbt.inputs[0].witness_utxo = bitcoin::TxOut{2000, spent};
    return psbt;
}

TEST(PsbtUpdate, FillsTaprootKeyOriginsTreeAndControlBlocks) {
    // The tree has two leaves side by side. The internal key and the leaf keys use different
    // branches of one extended key, and the second leaf's origin is a bare fingerprint without
    // steps.
    const auto account = parse("tr([01020304/86'/1'/0']" + kXpub + "/0/*,{pk([01020304/86'/1'/1']" +
                               kXpub + "/1/*),pk([05060708]" + kXpub + "/2/*)})");
    const auto at_3 = account.at_index(3).value();
    const auto script = at_3.script_pubkey().value();
    // One script on both sides lets the same descriptor and index fill the input and the output.
    auto psbt = psbt_of(script, script);
    ASSERT_TRUE(descriptor::update_input(psbt, 0, account, 3));
    ASSERT_TRUE(descriptor::update_output(psbt, 0, account, 3));

    const auto spend = at_3.taproot_spend().value().value();
    const auto& input = psbt.inputs[0];
    EXPECT_EQ(input.tap_internal_key, spend.internal_key);
    EXPECT_EQ(input.tap_merkle_root, spend.merkle_root);
    ASSERT_EQ(input.tap_scripts.size(), 2u);
    // The scripts are stored under their control blocks, so this lookup also checks that the
    // control block belongs to the second leaf.
    EXPECT_EQ(input.tap_scripts.at(spend.control_block(1)).script, spend.leaves[1].script);
    // One entry for the internal key and one for the key of each leaf.
    ASSERT_EQ(input.tap_key_origins.size(), 3u);
    // The internal key signs in no leaf; each leaf key in its own.
    const auto& internal = input.tap_key_origins.at(spend.internal_key);
    EXPECT_TRUE(internal.leaf_hashes.empty());
    // The path is the origin's three steps followed by the steps after the extended key, with the
    // wildcard replaced: 86'/1'/0', then 0, then index 3.
    EXPECT_EQ(internal.source.path.to_string(), "86'/1'/0'/0/3");
    // Keys come in the order they are written, internal key first, so number 2 is the key of the
    // second leaf.
    const auto leaf_key = at_3.keys()[2]->x_only_public_key().value();
    const auto& leaf = input.tap_key_origins.at(leaf_key);
    EXPECT_EQ(leaf.leaf_hashes, std::vector{spend.leaves[1].hash});
    EXPECT_EQ(leaf.source.fingerprint.to_string(), "05060708");
    // Taproot keys are x-only and have their own origin field; the one for full public keys has to
    // stay empty.
    EXPECT_TRUE(input.bip32_derivation.empty());

    const auto& output = psbt.outputs[0];
    ASSERT_TRUE(output.tap_tree);
    ASSERT_EQ(output.tap_tree->size(), 2u);
    // Two leaves directly under the root are both at depth 1.
    EXPECT_EQ((*output.tap_tree)[0].depth, 1);
    EXPECT_EQ(output.tap_key_origins, input.tap_key_origins);
    // What was filled in is what the format can carry: it reads back the same.
    EXPECT_EQ(bitcoin::parse_psbt(bitcoin::serialize(psbt)).value(), psbt);
}

TEST(PsbtUpdate, RefusesInputsAndOutputsOfOtherScripts) {
    const auto account = parse("wpkh([01020304/84'/1'/0']" + kXpub + "/<0;1>/*)");
    const auto receive = account.into_single_descriptors()->at(0);
    // The two scripts differ only in the index, so a refusal shows that the exact index is
    // compared and not just the account.
    const auto mine = receive.at_index(0)->script_pubkey().value();
    const auto other = receive.at_index(1)->script_pubkey().value();

    struct Case {
        const char* name;
        std::function<std::expected<void, descriptor::Error>(bitcoin::Psbt&)> update;
        bitcoin::Psbt psbt;
        Kind kind;
        std::string what;
    };
    // With the spent output gone there is no script to compare, and the input has to be refused
    // rather than filled unchecked.
    bitcoin::Psbt no_utxo = psbt_of(mine, mine);
    no_utxo.inputs[0].witness_utxo.reset();
    std::vector<Case> cases;
    cases.push_back({"input of another script",
                     [&](bitcoin::Psbt& p) { return descriptor::update_input(p, 0, receive, 0); },
                     psbt_of(other, mine), Kind::Psbt,
                     "input 0: it spends another script than the descriptor's"});
    cases.push_back({"output of another script",
                     [&](bitcoin::Psbt& p) { return descriptor::update_output(p, 0, receive, 0); },
                     psbt_of(mine, other), Kind::Psbt,
                     "output 0: it pays another script than the descriptor's"});
    cases.push_back({"input without its spent output",
                     [&](bitcoin::Psbt& p) { return descriptor::update_input(p, 0, receive, 0); },
                     no_utxo, Kind::Psbt,
                     "input 0: the output it spends is not in the transaction"});
    cases.push_back({"input out of range",
                     [&](bitcoin::Psbt& p) { return descriptor::update_input(p, 1, receive, 0); },
                     psbt_of(mine, mine), Kind::Psbt, "input 1 out of range (1 inputs)"});
    const auto liquid = parse("elwpkh([01020304/84'/1'/0']" + kXpub + "/0/*)");
    cases.push_back({"a Liquid descriptor",
                     [&](bitcoin::Psbt& p) { return descriptor::update_input(p, 0, liquid, 0); },
                     psbt_of(mine, mine), Kind::Psbt,
                     "a Liquid descriptor cannot fill a Bitcoin transaction"});
    // Called without an index, so the wildcard stays open and there is no single script to match.
    cases.push_back({"a descriptor with a wildcard",
                     [&](bitcoin::Psbt& p) { return descriptor::update_input(p, 0, receive); },
                     psbt_of(mine, mine), Kind::NotDefinite, ""});
    // 0x80000000 is the first hardened index; a plain wildcard takes at most 0x7fffffff.
    cases.push_back(
        {"a hardened index",
         [&](bitcoin::Psbt& p) { return descriptor::update_output(p, 0, receive, 0x80000000); },
         psbt_of(mine, mine), Kind::InvalidIndex, ""});
    for (auto& c : cases) {
        // Copied before the update so that a partly applied change would show in the comparison
        // below.
        const bitcoin::Psbt before = c.psbt;
        auto result = c.update(c.psbt);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind, c.kind) << c.name;
        // An empty text means that only the kind of error is checked for this case.
        if (!c.what.empty()) {
            EXPECT_EQ(result.error().what(), c.what) << c.name;
        }
        EXPECT_EQ(c.psbt, before) << c.name << " changed the PSBT";
    }

    // The matching index fills the input.
    auto psbt = psbt_of(mine, other);
    ASSERT_TRUE(descriptor::update_input(psbt, 0, receive, 0));
    ASSERT_EQ(psbt.inputs[0].bip32_derivation.size(), 1u);
    // The origin 84'/1'/0' is followed by the branch 0 and the index 0.
    EXPECT_EQ(psbt.inputs[0].bip32_derivation.begin()->second.path.to_string(), "84'/1'/0'/0/0");
}

TEST(PsbtUpdate, RecordsTheExtendedKeysWithOrigins) {
    const auto multi =
        parse("wsh(multi(2,[01020304/48'/1'/0'/2']" + kXpub + "/<0;1>/*," + kXpub + "/9/*))");
    // Recording extended keys does not compare scripts, so empty ones will do and no index is
    // chosen.
    bitcoin::Psbt psbt = psbt_of(bitcoin::Script(), bitcoin::Script());
    descriptor::add_global_xpubs(psbt, multi);
    // The same extended key stands in the descriptor twice, once with an origin and once without.
    // The single entry must carry the written origin, as the checks below confirm.
    ASSERT_EQ(psbt.xpubs.size(), 1u);
    const auto& [xpub, source] = *psbt.xpubs.begin();
    EXPECT_EQ(xpub.to_string(), kXpub);
    EXPECT_EQ(source.fingerprint.to_string(), "01020304");
    EXPECT_EQ(source.path.to_string(), "48'/1'/0'/2'");
}

}  // namespace
