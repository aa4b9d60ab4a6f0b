/*
 * Builds confidential transactions with construct_pset and checks them from outside: the
 * commitments must balance, the receivers' keys must open the payments, and the proofs must
 * verify. Inputs and payments come back shuffled with the fee last, so the tests find inputs by
 * outpoint and payments by script, not by position. The shuffle is also tested alone, with
 * scripted and seeded random sources. Hand skips construction and the shuffle to reach errors of
 * blind_pset at known positions, and the last test strips the explicit values that blinding leaves
 * beside the commitments.
 */
#include "velmarin_common/src/send_tx/pset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/elements/src/pset_proofs.h"
#include "platform/secp/src/blind_proofs.h"
#include "platform/secp/src/surjection_proof.h"
#include "velmarin_common/src/pset_blind.h"
#include "velmarin_common/tests/liquid_fixture.h"

namespace {

using fixture::filled;
using fixture::kLbtc;
using velmarin_common::send_tx::pset::ConstructPsetArgs;
using velmarin_common::send_tx::pset::ConstructPsetResult;
using velmarin_common::send_tx::pset::PsetInput;
using velmarin_common::send_tx::pset::PsetOutput;
namespace send = velmarin_common::send_tx::pset;
namespace blind = velmarin_common::pset_blind;

const elements::AssetId kGold = filled<elements::AssetId>(0x0a);

// A coin blinded with blinders made from `n`, or in the clear.
PsetInput coin(const elements::AssetId& asset, std::uint64_t value, std::uint8_t n,
               bool blinded = true) {
    // `n` marks the txid, the output index and the script, so a shuffled input can be traced back
    // to its coin. The secrets start with zero blinders, which suit a coin in the clear; a blinded
    // coin replaces them below.
    PsetInput in;
    in.txid = filled<elements::Txid>(n);
    in.vout = n;
    in.script_pub_key = fixture::script(n);
    in.secrets = {asset, {}, value, {}};
    if (!blinded) {
        in.asset_commitment = asset;
        in.value_commitment = value;
        return in;
    }
    in.secrets.asset_blinder = filled<secp::Scalar>(n);
    in.secrets.value_blinder = filled<secp::Scalar>(static_cast<std::uint8_t>(n + 0x20));
    // The generator comes first because the value is committed over it: a commitment made over
    // another generator would not match the coin's asset commitment.
    const auto generator = *secp::asset_generator(asset, in.secrets.asset_blinder);
    in.asset_commitment = elements::AssetCommitment(generator.serialize().bytes);
    in.value_commitment = elements::ValueCommitment(
        secp::value_commitment(value, in.secrets.value_blinder, generator)->serialize().bytes);
    return in;
}

// The receiver number also fixes the blinding key, so a test holding just that number can open the
// output with fixture::blinding_key_of.
PsetOutput pay(std::uint8_t receiver, const elements::AssetId& asset, std::uint64_t amount) {
    return {fixture::address(receiver), asset, amount};
}

// Gold to one receiver, L-BTC to another and change back, from two blinded coins and one in the
// clear.
ConstructPsetArgs payment() {
    // The amounts balance for each asset. L-BTC: 100,000 + 1,000 in, and 60,000 + 40,500 + 500 of
    // fee out, 101,000 on both sides. Gold: 5,000 in and 5,000 out. A changed amount needs a
    // matching change elsewhere.
    ConstructPsetArgs args;
    args.inputs = {coin(kLbtc, 100'000, 1), coin(kGold, 5'000, 2), coin(kLbtc, 1'000, 3, false)};
    args.outputs = {pay(10, kGold, 5'000), pay(11, kLbtc, 60'000), pay(12, kLbtc, 40'500)};
    args.policy_asset = kLbtc;
    args.network_fee = 500;
    return args;
}

// Puts explicit and blinded assets into one form, so both can enter the same balance and
// surjection checks. The asset must not be null: what is not explicit is read as a commitment.
secp::Generator generator_of(const elements::ConfidentialAsset& asset) {
    if (const auto* id = asset.explicit_value()) return secp::unblinded_generator(*id);
    return *secp::Generator::parse(asset.commitment()->span());
}

secp::ValueCommitment commitment_of(const elements::ConfidentialValue& value,
                                    const elements::ConfidentialAsset& asset) {
    if (const auto* amount = value.explicit_value()) {
        // An amount in the clear is committed with a zero blinder, which lets the fee and the
        // unblinded coin be summed with the blinded commitments.
        return *secp::value_commitment(*amount, {}, generator_of(asset));
    }
    return *secp::ValueCommitment::parse(value.commitment()->span());
}

TEST(ConstructPset, BlindsAPsetThatBalancesAndThatEachReceiverOpens) {
    const ConstructPsetArgs args = payment();
    auto built = send::construct_pset(args);
    ASSERT_TRUE(built) << built.error().what();
    const elements::Pset& pset = built->pset;
    ASSERT_EQ(pset.inputs.size(), 3u);
    ASSERT_EQ(pset.outputs.size(), 4u);
    ASSERT_EQ(built->blinded_outputs.size(), 4u);
    EXPECT_EQ(pset.tx_version, 2u);
    EXPECT_FALSE(pset.fallback_locktime);

    // The fee: last, explicit, never blinded.
    const auto& fee = pset.outputs.back();
    EXPECT_EQ(fee.amount, 500u);
    EXPECT_EQ(fee.asset, kLbtc);
    EXPECT_EQ(fee.script, elements::Script());
    EXPECT_FALSE(fee.blinding_key || fee.value_commitment || fee.ecdh_key);
    // There is one entry per output in the PSET's order, and the fee's entry is empty. Code that
    // walks the list must test an entry before it reads it.
    EXPECT_FALSE(built->blinded_outputs.back());

    const auto tx = elements::unsigned_transaction(pset);
    ASSERT_TRUE(tx) << tx.error().what();

    // What the inputs spend balances what the outputs pay.
    std::vector<secp::ValueCommitment> ins;
    // Holds the input generators in the PSET's own input order. A surjection proof is tied to the
    // ordered list it was made for, so collecting them in the order of args.inputs would make the
    // proofs fail.
    std::vector<secp::Generator> domain;
    for (const auto& input : pset.inputs) {
        ins.push_back(commitment_of(input.witness_utxo->value, input.witness_utxo->asset));
        domain.push_back(generator_of(input.witness_utxo->asset));
    }
    std::vector<secp::ValueCommitment> outs;
    for (const auto& output : tx->outputs) {
        outs.push_back(commitment_of(output.value, output.asset));
    }
    // One check covers both assets, because gold and L-BTC are committed over different generators
    // and cannot make up for each other. The fee takes part, since it is an output of the
    // transaction.
    EXPECT_TRUE(secp::commitments_balance(ins, outs));

    // Each receiver opens exactly its payment with its own key; the proofs hold.
    for (const auto& paid : args.outputs) {
        // A P2WPKH script ends with the key hash, which the fixture fills with the receiver's
        // number, so the last byte gives that number back.
        const std::uint8_t receiver = paid.address.script_pubkey().bytes.back();
        SCOPED_TRACE(receiver);
        const auto at = std::ranges::find_if(tx->outputs, [&](const elements::TxOut& o) {
            return o.script_pubkey == paid.address.script_pubkey();
        });
        ASSERT_NE(at, tx->outputs.end());
        const std::size_t i = static_cast<std::size_t>(at - tx->outputs.begin());
        const auto opened = elements::unblind(*at, fixture::blinding_key_of(receiver));
        ASSERT_TRUE(opened) << opened.error().what();
        EXPECT_EQ(opened->asset, paid.asset_id);
        EXPECT_EQ(opened->value, paid.amount);
        // The index found in the transaction is used for the kept secrets and the PSET outputs
        // too: the three lists must stay in step after the shuffle.
        const auto& kept = *built->blinded_outputs[i];
        EXPECT_EQ(kept.asset_id, paid.asset_id);
        EXPECT_EQ(kept.value, paid.amount);
        EXPECT_EQ(kept.asset_bf, opened->asset_blinder);
        EXPECT_EQ(kept.value_bf, opened->value_blinder);
        // Computed from the receiver's side, with the PSET's public ECDH key and the receiver's
        // secret key. It equals the nonce the sender kept because both sides of a Diffie-Hellman
        // exchange reach the same secret.
        EXPECT_EQ(kept.blinding_nonce,
                  elements::range_proof_nonce(*pset.outputs[i].ecdh_key,
                                              fixture::blinding_key_of(receiver)));

        const auto generator = generator_of(at->asset);
        // The script is part of what the range proof commits to, so the check fails if the proof
        // is moved to an output with another script.
        EXPECT_TRUE(secp::verify_range_proof(*secp::RangeProof::parse(at->witness.range_proof),
                                             commitment_of(at->value, at->asset), generator,
                                             at->script_pubkey.span()));
        EXPECT_TRUE(secp::verify_surjection_proof(
            *secp::SurjectionProof::parse(at->witness.surjection_proof), domain, generator));
        // The explicit amount and asset stay beside the commitments.
        EXPECT_EQ(pset.outputs[i].amount, paid.amount);
        EXPECT_EQ(pset.outputs[i].asset, paid.asset_id);
    }

    // Input k shows the explicit value of the coin that is input k, proven against it.
    for (const auto& input : pset.inputs) {
        const auto source = std::ranges::find_if(args.inputs, [&](const PsetInput& c) {
            return c.txid == input.previous_txid && c.vout == input.output_index;
        });
        ASSERT_NE(source, args.inputs.end());
        SCOPED_TRACE(source->vout);
        EXPECT_EQ(input.witness_utxo, send::pset_input(*source).witness_utxo);
        if (source->asset_commitment.is_explicit()) {
            // A coin in the clear already shows its asset and amount in the spent output, so there
            // is nothing to state or prove beside it.
            EXPECT_FALSE(input.explicit_value || input.value_proof || input.explicit_asset ||
                         input.asset_proof);
            continue;
        }
        ASSERT_TRUE(input.explicit_value && input.value_proof && input.asset_proof);
        EXPECT_EQ(*input.explicit_value, source->secrets.value);
        EXPECT_EQ(input.explicit_asset, source->secrets.asset);
        const auto generator = generator_of(source->asset_commitment);
        // This proof ties the stated value to the commitment without revealing the blinder, so a
        // reader need not take the explicit value on faith.
        EXPECT_TRUE(secp::verify_blind_value(
            *secp::RangeProof::parse(*input.value_proof), source->secrets.value,
            commitment_of(source->value_commitment, source->asset_commitment), generator));
        EXPECT_TRUE(secp::verify_blind_asset(*secp::SurjectionProof::parse(*input.asset_proof),
                                             source->secrets.asset, generator));
    }

    // A peer reading the PSET finds it sound too.
    auto read = elements::parse_pset(elements::serialize(pset));
    ASSERT_TRUE(read) << read.error().what();
    EXPECT_TRUE(elements::verify_blinding(*read));

    // The nonces the co-signer needs: one per output, none for the fee.
    const auto nonces = blind::get_blinding_nonces(built->blinded_outputs);
    ASSERT_EQ(nonces.size(), 4u);
    EXPECT_EQ(nonces[3], "");
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& nonce = built->blinded_outputs[i]->blinding_nonce.expose();
        EXPECT_EQ(nonces[i], base::to_hex(nonce.span()));
        EXPECT_EQ(nonces[i].size(), 64u);
    }
}

TEST(ConstructPset, ShufflesInputsAndOutputsAndKeepsTheFeeLast) {
    ConstructPsetArgs args;
    args.policy_asset = kLbtc;
    args.network_fee = 300;
    // Odd coins are blinded and even ones are in the clear. Ten coins of 1,200 make 12,000, which
    // twelve payments of 975 (11,700) and the fee of 300 use up.
    for (std::uint8_t n = 1; n <= 10; ++n) args.inputs.push_back(coin(kLbtc, 1'200, n, n % 2));
    for (std::uint8_t n = 20; n < 32; ++n) args.outputs.push_back(pay(n, kLbtc, 975));

    std::vector<std::vector<elements::Txid>> input_orders;
    std::vector<std::vector<elements::Script>> output_orders;
    for (int call = 0; call < 2; ++call) {
        auto built = send::construct_pset(args);
        ASSERT_TRUE(built) << built.error().what();
        const auto& pset = built->pset;
        ASSERT_EQ(pset.outputs.size(), 13u);
        EXPECT_EQ(pset.outputs.back().script, elements::Script());
        EXPECT_EQ(pset.outputs.back().amount, 300u);
        input_orders.emplace_back();
        for (const auto& i : pset.inputs) input_orders.back().push_back(*i.previous_txid);
        output_orders.emplace_back();
        for (const auto& o : pset.outputs) output_orders.back().push_back(*o.script);
        EXPECT_TRUE(elements::verify_blinding(pset));
    }
    // Two independent shuffles agree by chance once in 10! = 3,628,800 calls for the inputs, and
    // once in 12!, about 479 million, for the outputs.
    EXPECT_NE(input_orders[0], input_orders[1]);
    EXPECT_NE(output_orders[0], output_orders[1]);
}

// A source that hands out the given 64-bit draws, big-endian, one per call.
send::RandomSource scripted(std::vector<std::uint64_t> draws) {
    // The position is shared through a pointer because a std::function may be copied: every copy
    // then continues the same sequence instead of starting it again.
    auto next = std::make_shared<std::size_t>(0);
    return [draws = std::move(draws), next](std::span<std::uint8_t> out) {
        // ASSERT returns from the enclosing function without a value, so it fits in this lambda
        // because the lambda returns void. A request past the end of the script fails the test
        // instead of reading beyond the vector.
        ASSERT_EQ(out.size(), 8u);
        ASSERT_LT(*next, draws.size());
        std::uint64_t v = draws[(*next)++];
        for (std::size_t i = 8; i-- > 0;) {
            out[i] = static_cast<std::uint8_t>(v);
            v >>= 8;
        }
    };
}

// The scripted draws trace as follows. From {0, 1, 2}, the draw 3 is rejected; the next has low
// bits 01, so positions 2 and 1 swap to give {0, 2, 1}; the draw 0 then swaps positions 1 and 0 to
// give {2, 0, 1}.
TEST(Shuffle, DrawsByRejectionSoThatNoPositionIsFavoured) {
    // Three positions: position 2 swaps with a draw from 0..=2 (two bits; 3 is drawn again, not
    // taken modulo 3), then position 1 with one from 0..=1. High bits beyond the mask are
    // ignored.
    EXPECT_EQ(send::shuffled_positions(3, scripted({3, 0xff00'0000'0000'0001, 0})),
              (std::vector<std::size_t>{2, 0, 1}));
    // One position or none leaves nothing to choose, so no draw may be taken: the empty script
    // would fail the test on the first request.
    EXPECT_EQ(send::shuffled_positions(1, scripted({})), (std::vector<std::size_t>{0}));
    EXPECT_TRUE(send::shuffled_positions(0, scripted({})).empty());

    // Every order of four positions comes out about equally often.
    std::mt19937_64 generator(11);
    const send::RandomSource seeded = [&](std::span<std::uint8_t> out) {
        for (auto& b : out) b = static_cast<std::uint8_t>(generator());
    };
    std::map<std::vector<std::size_t>, int> seen;
    // Four positions have 4! = 24 orders, so each is expected 48,000 / 24 = 2,000 times. The fixed
    // seed makes the counts the same on each run.
    constexpr int kRounds = 48'000;
    for (int i = 0; i < kRounds; ++i) ++seen[send::shuffled_positions(4, seeded)];
    ASSERT_EQ(seen.size(), 24u);
    for (const auto& [order, count] : seen) {
        EXPECT_NEAR(count, kRounds / 24, 200);  // about 4.5 standard deviations
    }
}

TEST(ConstructPset, RefusesWhatItCannotBuild) {
    struct Case {
        const char* name;
        std::function<void(ConstructPsetArgs&)> change;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no outputs but the fee", [](ConstructPsetArgs& a) { a.outputs.clear(); },
         "no blinding output found"},
        // The address is checked before the amount.
        {"unconfidential address",
         [](ConstructPsetArgs& a) {
             a.outputs[1].address = a.outputs[1].address.to_unconfidential();
             a.outputs[1].amount = 0;
         },
         "only blinded addresses allowed"},
        {"nothing paid", [](ConstructPsetArgs& a) { a.outputs[2].amount = 0; },
         "Condition failed: `amount > 0` (0 vs 0)"},
        {"a blinded coin recorded in the clear",
         [](ConstructPsetArgs& a) { a.inputs[0].value_commitment = std::uint64_t{100'000}; },
         "invalid input: invalid commitment"},
        {"257 inputs",
         [](ConstructPsetArgs& a) {
             while (a.inputs.size() < 257) a.inputs.push_back(a.inputs[2]);
         },
         "too many tx inputs: 257, must be no more than 256"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts afresh so that no change carries over to the next case. Some changes also upset
        // the sums, as the extra L-BTC of the 257 inputs does, yet the error expected is the one
        // for the part named.
        ConstructPsetArgs args = payment();
        c.change(args);
        const auto built = send::construct_pset(std::move(args));
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().what(), c.error);
    }
}

TEST(ConstructPset, BlindsTheMostInputsASurjectionProofCovers) {
    ConstructPsetArgs args;
    args.policy_asset = kLbtc;
    args.network_fee = 500;
    for (int n = 0; n < 256; ++n) {
        // Coin 7 is the one blinded input among 256, and the byte `n` still gives all of them
        // distinct outpoints. The sums match: 256 × 1,000 = 200,000 + 55,500 + 500.
        args.inputs.push_back(coin(kLbtc, 1'000, static_cast<std::uint8_t>(n), n == 7));
    }
    args.outputs = {pay(10, kLbtc, 200'000), pay(11, kLbtc, 55'500)};
    auto built = send::construct_pset(std::move(args));
    ASSERT_TRUE(built) << built.error().what();
    EXPECT_EQ(built->pset.inputs.size(), 256u);
    EXPECT_TRUE(elements::verify_blinding(built->pset));
}

TEST(PsetInput, CarriesTheCoinAndNothingElse) {
    const PsetInput c = coin(kGold, 5'000, 2);
    const elements::PsetInput input = send::pset_input(c);
    // Starts from a default input and sets three fields, so the comparison also fails if
    // pset_input adds anything else, such as the coin's explicit value or a proof.
    elements::PsetInput expected;
    expected.previous_txid = c.txid;
    expected.output_index = c.vout;
    expected.witness_utxo =
        elements::TxOut{c.asset_commitment, c.value_commitment, {}, c.script_pub_key, {}};
    EXPECT_EQ(input, expected);
    EXPECT_TRUE(input.witness_utxo->nonce.is_null());
    EXPECT_TRUE(input.witness_utxo->witness.empty());
}

TEST(PsetOutput, PaysTheAddressExplicitlyUntilBlinded) {
    const auto address = fixture::address(10);
    const auto output = send::pset_output({address, kGold, 5'000});
    ASSERT_TRUE(output);
    EXPECT_EQ(output->amount, 5'000u);
    EXPECT_EQ(output->asset, kGold);
    EXPECT_EQ(output->script, address.script_pubkey());
    EXPECT_EQ(output->blinding_key, address.blinding_key());
    // Before blinding this field holds the receiver's own blinding key. After blinding it must
    // hold the sender's ephemeral public key, from which the receiver derives the range proof's
    // nonce.
    EXPECT_EQ(output->ecdh_key, address.blinding_key());
    EXPECT_EQ(output->blinder_index, 0u);
    EXPECT_FALSE(output->value_commitment || output->value_range_proof);
}

// A PSET made by hand, to reach the blinding errors that construction never lets through.
struct Hand {
    // `secrets` runs parallel to pset.inputs. Nothing is shuffled, so the cases can rely on
    // positions: inputs 0 and 1 are blinded and input 2 is in the clear; outputs 0 to 2 are the
    // payments and output 3 is the fee.
    elements::Pset pset;
    std::vector<elements::TxOutSecrets> secrets;
    Hand() {
        // The loop binds directly to a member of the temporary, which keeps the whole
        // ConstructPsetArgs alive until the loop ends.
        for (const auto& c : payment().inputs) {
            pset.inputs.push_back(send::pset_input(c));
            secrets.push_back(c.secrets);
        }
        for (auto& o : payment().outputs) pset.outputs.push_back(*send::pset_output(o));
        pset.outputs.push_back(elements::pset_output(
            elements::TxOut{kLbtc, std::uint64_t{500}, {}, elements::Script(), {}}));
    }
};

TEST(BlindPset, ReportsEachErrorWithItsText) {
    struct Case {
        const char* name;
        std::function<void(Hand&)> change;
        blind::Error error;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no spent output",
         [](Hand& h) { h.pset.inputs[1].witness_utxo.reset(); },
         {blind::Error::InvalidInput{"no witness_utxo"}},
         "invalid input: no witness_utxo"},
        {"null spent asset",
         [](Hand& h) { h.pset.inputs[0].witness_utxo->asset = {}; },
         {blind::Error::InvalidInput{"no asset_gen"}},
         "invalid input: no asset_gen"},
        {"a secret too few",
         [](Hand& h) { h.secrets.pop_back(); },
         {blind::Error::InvalidInput{"2 input secrets for 3 inputs"}},
         "invalid input: 2 input secrets for 3 inputs"},
        {"fee without amount",
         [](Hand& h) { h.pset.outputs[3].amount.reset(); },
         {blind::Error::UnknownOutputValue{3}},
         "output 3 value must be set"},
        {"payment without asset",
         [](Hand& h) { h.pset.outputs[1].asset.reset(); },
         {blind::Error::UnknownOutputAsset{1}},
         "output 1 asset must be set"},
        {"nothing to blind",
         [](Hand& h) {
             for (auto& o : h.pset.outputs) o.blinding_key.reset();
         },
         {blind::Error::NoBlindingOutputFound{}},
         "no blinding output found"},
        {"no outputs",
         [](Hand& h) { h.pset.outputs.clear(); },
         {blind::Error::NoBlindingOutputFound{}},
         "no blinding output found"},
        {"a zero payment",
         [](Hand& h) { h.pset.outputs[0].amount = 0; },
         {blind::Error::BlindingError{"failed to generate range proof"}},
         "blinding error: failed to generate range proof"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Blinding works on the PSET in place, so each case needs its own copy, built before its
        // change is applied.
        Hand h;
        c.change(h);
        const auto blinded = blind::blind_pset(h.pset, h.secrets);
        ASSERT_FALSE(blinded);
        EXPECT_EQ(blinded.error(), c.error);
        EXPECT_EQ(blinded.error().what(), c.text);
    }
}

TEST(BlindPset, RefusesTooManyInputsBeforeChangingAnything) {
    Hand h;
    // The secrets grow together with the inputs; otherwise the mismatch between the two counts
    // would be an error of its own and could hide the limit on inputs.
    while (h.pset.inputs.size() < 257) {
        h.pset.inputs.push_back(h.pset.inputs[0]);
        h.secrets.push_back(h.secrets[0]);
    }
    const elements::Pset before = h.pset;
    const auto blinded = blind::blind_pset(h.pset, h.secrets);
    ASSERT_FALSE(blinded);
    EXPECT_EQ(blinded.error(), (blind::Error{blind::Error::TooManyInputs{257, 256}}));
    EXPECT_EQ(blinded.error().what(), "too many tx inputs: 257, must be no more than 256");
    EXPECT_EQ(h.pset, before);
}

// Gives the entry both its encoded key and the decoded form of the same key, so the two agree as
// they would in a parsed PSET. The value is eight arbitrary bytes.
bitcoin::PsbtExtraEntry raw_entry(std::string_view identifier, std::uint64_t subtype,
                                  base::Bytes key = {}) {
    const bitcoin::ProprietaryKey proprietary{base::to_bytes(identifier), subtype, std::move(key)};
    return {{bitcoin::kPsbtProprietaryType, proprietary.encode()}, base::Bytes(8, 1), proprietary};
}

TEST(RemoveExplicitValues, StripsEveryInputAndLeavesTheRest) {
    auto built = send::construct_pset(payment());
    ASSERT_TRUE(built);
    elements::Pset pset = std::move(built->pset);
    // Near misses that must survive: subtype 0x11 but with key data, subtypes 0x10 and 0x15 just
    // outside the removed range, and 0x12 under another identifier. What goes is "pset" with
    // subtypes 0x11 to 0x14 and no key data.
    const std::vector<bitcoin::PsbtExtraEntry> kept = {
        raw_entry("pset", 0x11, {0x01}), raw_entry("pset", 0x10), raw_entry("pset", 0x15),
        raw_entry("other", 0x12)};
    for (auto& input : pset.inputs) {
        input.extras = kept;
        for (std::uint64_t subtype = 0x11; subtype <= 0x14; ++subtype) {
            input.extras.push_back(raw_entry("pset", subtype));
        }
    }
    blind::remove_explicit_values(pset);
    for (const auto& input : pset.inputs) {
        EXPECT_FALSE(input.explicit_value || input.value_proof || input.explicit_asset ||
                     input.asset_proof);
        // The comparison covers order as well as content, so the entries left over must keep their
        // sequence.
        EXPECT_EQ(input.extras, kept);
    }
    // Nothing left to remove: nothing changes.
    const elements::Pset stripped = pset;
    blind::remove_explicit_values(pset);
    EXPECT_EQ(pset, stripped);
    EXPECT_EQ(pset.inputs[0].extras, kept);
}

}  // namespace
