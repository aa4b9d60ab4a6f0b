/*
 * Checks the messages that SighashCtx hands out for signing, the order in which it refuses, and
 * the rules for sighash types and taproot inputs. The tests start from the fixture's PSET, whose
 * input 0 is P2WPKH, input 1 a taproot key-path spend and input 2 a taproot script-path spend.
 * Correct messages are compared with digests computed directly by the Elements SighashCache from
 * the same transaction. For refusals each case changes a fresh PSET before the context is created,
 * then asks for one message.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/elements/src/sighash.h"
#include "zorv_common/src/input.h"
#include "zorv_common/src/pset.h"
#include "zorv_common/src/sighash.h"
#include "zorv_common/tests/signing_fixture.h"

namespace zorv_common::sighash {
namespace {

using elements::Pset;
using namespace signing_fixture;

// Lets the case table write an expected error as a braced value and still compare it by its text.
std::string text(SighashError error) {
    return error.what();
}

// The context's ECDSA message is the segwit digest with the script code of the key hash, the
// spent value and the declared type, as the Elements digest computes it.
TEST(SighashCtxTest, EcdsaMessageIsTheSegwitDigestOfTheInput) {
    // With no declared type ECDSA falls back to 0x01. 0x83 is SIGHASH_SINGLE with ANYONECANPAY,
    // which input 0 can use because output 0 exists.
    for (const std::optional<std::uint32_t> declared :
         {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{0x83}}) {
        Pset pset = unsigned_pset();
        pset.inputs[0].sighash_type = declared;
        const auto tx = *elements::unsigned_transaction(pset);
        const elements::SighashCache cache(tx);
        // For P2WPKH the digest takes the P2PKH script of the key hash as script code, not the
        // witness program found in the spent output.
        const auto hash = crypto::hash160(wpkh_key().public_key().serialize().span());
        const auto expected =
            cache.segwit_v0(0, bitcoin::p2pkh_script(hash), pset.inputs[0].witness_utxo->value,
                            declared.value_or(0x01));
        const auto message = context(pset).ecdsa_msg(0);
        ASSERT_TRUE(message) << message.error().what();
        EXPECT_EQ(*message, *expected);
    }
}

TEST(SighashCtxTest, TaprootMessageIsTheDigestOverEverySpentOutput) {
    const Pset pset = unsigned_pset();
    const auto tx = *elements::unsigned_transaction(pset);
    const elements::SighashCache cache(tx);
    std::vector<elements::TxOut> spent;
    // A taproot digest commits to the spent outputs of the whole transaction, so they are
    // collected for every input and in input order.
    for (const auto& input : pset.inputs) spent.push_back(*input.witness_utxo);
    // Must be the same filler as the genesis hash the fixture stores in the PSET, or the digests
    // differ.
    const auto genesis = filled<elements::BlockHash>(0x99);
    const auto ctx = context(pset);
    // Input 1 is asked for without a leaf, as a key-path spend, and input 2 with its leaf. Neither
    // declares a type, so both use the taproot default 0x00.
    EXPECT_EQ(*ctx.taproot_msg(1, std::nullopt), *cache.taproot(1, spent, 0x00, genesis));
    EXPECT_EQ(*ctx.taproot_msg(2, kLeaf),
              *cache.taproot(2, spent, 0x00, genesis, std::nullopt, elements::TapLeafSpend{kLeaf}));
}

struct Case {
    const char* name;
    std::function<void(Pset&)> change;
    std::function<std::expected<crypto::Hash32, SighashError>(const SighashCtx&)> ask;
    std::string expected;
};

TEST(SighashCtxTest, RefusesMessagesInTheirOrderOfChecks) {
    // The index is captured by value because the returned closure runs long after this call has
    // ended.
    const auto ecdsa = [](std::size_t i) {
        return [i](const SighashCtx& c) { return c.ecdsa_msg(i); };
    };
    const auto taproot = [](std::size_t i) {
        return [i](const SighashCtx& c) { return c.taproot_msg(i, std::nullopt); };
    };
    const auto no_change = [](Pset&) {};
    // Several rows break two rules at once to show which check comes first. Input 1 with type 0x84
    // still reports a taproot output under ECDSA, so the script is looked at before the type. A
    // missing spent output is MissingSpentOutput for ECDSA but NotTaproot for taproot. In the last
    // row input 2 uses SIGHASH_SINGLE, and the PSET has only outputs 0 and 1.
    const Case cases[] = {
        {"ECDSA: no such input", no_change, ecdsa(3), text({IndexOutOfBounds{{3}}})},
        {"ECDSA: no spent output", [](Pset& p) { p.inputs[0].witness_utxo.reset(); }, ecdsa(0),
         text({MissingSpentOutput{{0}}})},
        {"ECDSA: a taproot spent output", no_change, ecdsa(1), text({UnexpectedTaproot{{1}}})},
        {"ECDSA: a taproot spent output with a bad declared type",
         [](Pset& p) { p.inputs[1].sighash_type = 0x84; }, ecdsa(1),
         text({UnexpectedTaproot{{1}}})},
        {"ECDSA: a declared type outside the standard six",
         [](Pset& p) { p.inputs[0].sighash_type = 0x00; }, ecdsa(0),
         "input 0: non-standard sighash type 0x0"},
        {"taproot: no such input", no_change, taproot(3), text({IndexOutOfBounds{{3}}})},
        {"taproot: a segwit spent output", no_change, taproot(0), text({NotTaproot{{0}}})},
        {"taproot: no spent output", [](Pset& p) { p.inputs[1].witness_utxo.reset(); }, taproot(1),
         text({NotTaproot{{1}}})},
        {"taproot: a declared type that taproot has not",
         [](Pset& p) {
             // Clearing the extras also removes the genesis hash, so two checks could fail; the
             // bad type has to be reported first.
             p.inputs[1].sighash_type = 0x84;
             p.extras.clear();
         },
         taproot(1), text({InvalidSighashType{{1}}})},
        {"taproot: no genesis hash",
         [](Pset& p) {
             // Input 0 lacks its spent output and the genesis hash is gone as well. The genesis
             // hash is reported, so it is checked before the other inputs' outputs.
             p.inputs[0].witness_utxo.reset();
             p.extras.clear();
         },
         taproot(1), text({MissingGenesisHash{}})},
        {"taproot: a genesis hash of 31 bytes counts as absent",
         [](Pset& p) { p.extras[0].value.pop_back(); }, taproot(1), text({MissingGenesisHash{}})},
        {"taproot: another input without its spent output",
         [](Pset& p) { p.inputs[2].witness_utxo.reset(); }, taproot(1),
         text({MissingSpentOutput{{2}}})},
        {"taproot: SIGHASH_SINGLE without its output",
         [](Pset& p) { p.inputs[2].sighash_type = 0x03; },
         [](const SighashCtx& c) { return c.taproot_msg(2, kLeaf); },
         "SIGHASH_SINGLE for input 2 without an output of the same index"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pset pset = unsigned_pset();
        c.change(pset);
        auto ctx = SighashCtx::create(pset, pset::get_genesis_hash(pset));
        // Creation must succeed for every changed PSET, even without a genesis hash or a spent
        // output; those are refused only when a message is asked for.
        ASSERT_TRUE(ctx);
        const auto message = c.ask(*ctx);
        ASSERT_FALSE(message);
        EXPECT_EQ(message.error().what(), c.expected);
    }
}

TEST(SighashCtxTest, NeedsAPsetThatDescribesATransaction) {
    Pset pset = unsigned_pset();
    // Without a script this output cannot become a transaction output. No genesis hash is passed
    // either, yet the error is about the transaction.
    pset.outputs[0].script.reset();
    const auto ctx = SighashCtx::create(pset, std::nullopt);
    ASSERT_FALSE(ctx);
    EXPECT_EQ(ctx.error(), SighashError{TxExtraction{}});
}

TEST(SighashTypeTest, DefaultsAndRefusesAsEachKindOfSignatureDoes) {
    struct Row {
        std::optional<std::uint32_t> declared;
        std::optional<std::uint8_t> ecdsa;
        std::optional<std::uint8_t> schnorr;
    };
    // An explicit 0x00 is valid for Schnorr but not for ECDSA, though both accept an absent type.
    // 0x101 guards the narrowing to one byte: cut to its low byte it would pass as 0x01, so the
    // range must be checked on the full value.
    const Row rows[] = {
        {std::nullopt, 0x01, 0x00},
        {0x00, std::nullopt, 0x00},
        {0x01, 0x01, 0x01},
        {0x03, 0x03, 0x03},
        {0x04, std::nullopt, std::nullopt},
        {0x81, 0x81, 0x81},
        {0x83, 0x83, 0x83},
        {0x84, std::nullopt, std::nullopt},
        {0x101, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        // 0xffff only labels the row without a declared type in the trace.
        SCOPED_TRACE(row.declared.value_or(0xffff));
        elements::PsetInput input;
        input.sighash_type = row.declared;
        EXPECT_EQ(ecdsa_sighash_type(input), row.ecdsa);
        EXPECT_EQ(schnorr_sighash_type(input), row.schnorr);
    }
}

TEST(IsTaprootInputTest, LooksAtTheSpentOutputOnly) {
    const auto p2tr = taproot_script(x_only(internal_key()), std::nullopt);
    elements::Transaction previous;
    // Output 0 is a one-byte script and output 1 is taproot, so the row with index 1 passes only
    // if the index is really used.
    previous.outputs = {explicit_output(bitcoin::Script(base::Bytes{0x51}), 1),
                        explicit_output(p2tr, 2)};
    struct Row {
        const char* name;
        std::function<void(elements::PsetInput&)> fill;
        bool taproot;
    };
    const Row rows[] = {
        {"a taproot witness UTXO", [&](auto& in) { in.witness_utxo = explicit_output(p2tr, 1); },
         true},
        {"a segwit witness UTXO",
         [&](auto& in) {
             in.witness_utxo =
                 explicit_output(bitcoin::p2wpkh_script(filled<crypto::Hash20>(1)), 1);
         },
         false},
        {"a script one byte longer",
         [&](auto& in) {
             // The script still starts like a taproot one, so a test of the prefix alone would
             // accept it; the length has to match exactly.
             auto script = p2tr;
             script.bytes.push_back(0);
             in.witness_utxo = explicit_output(script, 1);
         },
         false},
        {"the previous transaction's output at the index",
         [&](auto& in) {
             in.non_witness_utxo = previous;
             in.output_index = 1;
         },
         true},
        {"an index past the previous transaction's outputs",
         [&](auto& in) {
             in.non_witness_utxo = previous;
             // The previous transaction has outputs 0 and 1, so 2 is the first index out of range
             // and must give false, not a read past the end.
             in.output_index = 2;
         },
         false},
        {"no spent output", [](auto&) {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        elements::PsetInput input;
        row.fill(input);
        EXPECT_EQ(input::is_taproot_input(input), row.taproot);
    }
}

}  // namespace
}  // namespace zorv_common::sighash
