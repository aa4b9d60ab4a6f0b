/*
 * Checks the blinding of a PSET's outputs from the coins spent to what a receiver can open.
 * Helpers build coins, turn them into inputs and keep each coin's secrets at the index of its
 * input; blind_pset then changes the PSET in place and returns the secrets it chose, by output.
 * The tests carry that result through serialising, parsing, verifying and unblinding, spoil one
 * field at a time to see which error comes back, and pass in requests that must be refused. The
 * starting amounts balance for each asset, so a refusal comes from the change a case makes.
 */
#include "platform/elements/src/blind.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/bitcoin/src/script.h"
#include "platform/elements/src/network.h"
#include "platform/elements/src/pset_proofs.h"
#include "platform/elements/tests/pset_fixture.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/generator.h"

namespace {

using elements::AssetId;
using elements::Error;
using elements::Pset;
using elements::TxOut;
using elements::TxOutSecrets;

const AssetId kBitcoin = elements::network_params(elements::Network::Liquid).policy_asset;
const AssetId kOther = fixture::filled<AssetId>(0x50);

// A spent output together with the opening of it that its owner would hold.
struct Coin {
    TxOut spent;
    TxOutSecrets secrets;
};

bitcoin::Script script_of(std::uint8_t n) {
    return bitcoin::p2wpkh_script(fixture::filled<crypto::Hash20>(n));
}

// An output of `value` of `asset`, blinded with blinders made from `seed` when `seed` is set.
Coin coin(const AssetId& asset, std::uint64_t value, std::optional<std::uint8_t> seed) {
    Coin c;
    // In order: asset, asset blinder, value, value blinder. An explicit coin keeps the default
    // blinders.
    c.secrets = {asset, {}, value, {}};
    c.spent.script_pubkey = script_of(0x01);
    if (!seed) {
        c.spent.asset = asset;
        c.spent.value = value;
        return c;
    }
    c.secrets.asset_blinder = fixture::filled<secp::Scalar>(*seed);
    // The offset gives the two blinders different bytes: seed 0x01 counts up from 0x01 for the
    // asset and from 0x21 for the value.
    c.secrets.value_blinder = fixture::filled<secp::Scalar>(*seed + 0x20);
    // The generator must come first, because the value is committed to on the blinded generator of
    // its asset. A commitment made on another generator would not match the asset stored beside
    // it.
    const auto generator = *secp::asset_generator(asset, c.secrets.asset_blinder);
    const auto commitment = *secp::value_commitment(value, c.secrets.value_blinder, generator);
    c.spent.asset = elements::AssetCommitment(generator.serialize().bytes);
    c.spent.value = elements::ValueCommitment(commitment.serialize().bytes);
    return c;
}

// Without a blinding key the output stays explicit and gets no blinder index. An empty script as
// well makes it the fee, as payment() does for its last output.
elements::PsetOutput pay(const AssetId& asset, std::uint64_t amount,
                         std::optional<secp::PublicKey> blinding_key, bitcoin::Script script) {
    elements::PsetOutput out;
    out.asset = asset;
    out.amount = amount;
    out.script = std::move(script);
    out.blinding_key = blinding_key;
    if (blinding_key) out.blinder_index = 0;
    return out;
}

// The two lists run in parallel: secrets[i] opens the coin spent by pset.inputs[i], so a case that
// adds or drops an input has to do the same to its secrets.
struct Spend {
    Pset pset;
    std::vector<TxOutSecrets> secrets;
};

Spend spend(const std::vector<Coin>& coins, std::vector<elements::PsetOutput> outputs) {
    Spend s;
    for (std::size_t i = 0; i < coins.size(); ++i) {
        elements::PsetInput input;
        // The txid and the index both follow i, so up to 256 inputs have distinct txids even when
        // their coins are copies of one another.
        input.previous_txid = fixture::filled<elements::Txid>(static_cast<std::uint8_t>(i));
        input.output_index = static_cast<std::uint32_t>(i);
        input.witness_utxo = coins[i].spent;
        s.pset.inputs.push_back(input);
        s.secrets.push_back(coins[i].secrets);
    }
    s.pset.outputs = std::move(outputs);
    return s;
}

// The keys are static, so the returned references stay valid after the call. The number matches
// the output's position in payment(), which lets a test use one index for both the output and the
// key that opens it.
const secp::SecretKey& recipient(int n) {
    static const secp::SecretKey a = *secp::SecretKey::parse(base::Bytes(32, 0x61));
    static const secp::SecretKey b = *secp::SecretKey::parse(base::Bytes(32, 0x62));
    return n == 0 ? a : b;
}

// Two confidential payments (another asset to one receiver, the change in L-BTC to another)
// from two blinded coins and an explicit one, and the fee last.
Spend payment() {
    // L-BTC comes in as 100,000 + 1,000 and goes out as 100,500 + 500; the other asset is 5,000 on
    // both sides. Changing an amount here means changing its counterpart too.
    return spend({coin(kBitcoin, 100'000, 0x01), coin(kOther, 5'000, 0x02),
                  coin(kBitcoin, 1'000, std::nullopt)},
                 {pay(kOther, 5'000, recipient(0).public_key(), script_of(0x10)),
                  pay(kBitcoin, 100'500, recipient(1).public_key(), script_of(0x11)),
                  pay(kBitcoin, 500, std::nullopt, bitcoin::Script())});
}

TEST(Blind, BlindsOutputsThatVerifyAndOpenToTheirAmounts) {
    Spend s = payment();
    // An explicit value given untyped, as a PSET made elsewhere may hold it, is replaced.
    const bitcoin::ProprietaryKey raw{
        base::to_bytes("pset"), elements::pset_in::kExplicitValue, {}};
    // The eight zero bytes claim a value of 0 for a coin of 100,000. Further down, the input must
    // show 100,000 and have no extras, so the stale claim neither survives nor stands beside the
    // new one.
    s.pset.inputs[0].extras.push_back({{0xfc, raw.encode()}, base::Bytes(8, 0), raw});
    auto blinded = elements::blind_pset(s.pset, s.secrets);
    ASSERT_TRUE(blinded) << blinded.error().what();
    // There is one entry per output, in output order, and the fee's entry is empty because nothing
    // was blinded for it.
    ASSERT_EQ(blinded->size(), 3u);
    EXPECT_FALSE((*blinded)[2]);

    // Read back as from a peer: its blind proofs hold, and so does the whole blinding.
    auto read = elements::parse_pset(elements::serialize(s.pset));
    ASSERT_TRUE(read) << read.error().what();
    EXPECT_EQ(*read, s.pset);
    auto verified = elements::verify_blinding(*read);
    EXPECT_TRUE(verified) << verified.error().what();

    const auto tx = *elements::unsigned_transaction(*read);
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const auto& kept = *(*blinded)[n];
        const auto& output = read->outputs[n];
        EXPECT_TRUE(output.is_blinded());
        EXPECT_TRUE(output.blind_value_proof && output.blind_asset_proof);
        auto opened = elements::unblind(tx.outputs[n], recipient(n));
        ASSERT_TRUE(opened) << opened.error().what();
        EXPECT_EQ(opened->asset, *output.asset);
        EXPECT_EQ(opened->value, *output.amount);
        // Unblinding gives back the blinders as well as the asset and amount, so the receiver ends
        // up with the same opening the blinding side kept and can later spend the output as a
        // blinded coin.
        EXPECT_EQ(*opened,
                  (TxOutSecrets{kept.asset, kept.asset_blinder, kept.value, kept.value_blinder}));
        // The nonce is a shared secret: the receiver derives it from the output's ECDH public key
        // and their own secret key, and it must equal the one kept when blinding.
        EXPECT_EQ(kept.blinding_nonce, elements::range_proof_nonce(*output.ecdh_key, recipient(n)));
    }
    // The fee is paid in the clear; the blinded coins show what they spend, the explicit one
    // needs no proof.
    EXPECT_TRUE(tx.outputs[2].is_fee());
    for (int k = 0; k < 2; ++k) {
        const auto& input = read->inputs[k];
        EXPECT_EQ(input.explicit_value, s.secrets[k].value);
        EXPECT_EQ(input.explicit_asset, s.secrets[k].asset);
        EXPECT_TRUE(input.value_proof && input.asset_proof);
    }
    EXPECT_FALSE(read->inputs[2].explicit_value || read->inputs[2].value_proof);
    EXPECT_TRUE(read->inputs[0].extras.empty());

    // Blinders are fresh each time.
    Spend again = payment();
    auto other = elements::blind_pset(again.pset, again.secrets);
    ASSERT_TRUE(other);
    EXPECT_NE((*other)[0]->asset_blinder, (*blinded)[0]->asset_blinder);
    EXPECT_NE((*other)[1]->value_blinder, (*blinded)[1]->value_blinder);
}

TEST(Blind, TamperedProofsAreDetected) {
    Spend s = payment();
    // The PSET is blinded once and each case spoils its own copy, so the cases do not affect one
    // another.
    ASSERT_TRUE(elements::blind_pset(s.pset, s.secrets));
    struct Case {
        const char* name;
        std::function<void(Pset&)> change;
        Error error;
    };
    // Each change leaves the commitments alone and breaks one proof or one claim about them.
    // Output 0 claims 5,001 while its commitment still holds 5,000; input 1 claims 4,999 of its
    // 5,000, or L-BTC when it holds the other asset.
    const std::vector<Case> cases = {
        {"range proof", [](Pset& p) { (*p.outputs[1].value_range_proof)[200] ^= 1; },
         Error(Error::Kind::InvalidBlinding, "output 1: the range proof does not hold", 1)},
        {"surjection proof", [](Pset& p) { p.outputs[0].asset_surjection_proof->back() ^= 1; },
         Error(Error::Kind::InvalidBlinding, "output 0: the surjection proof does not hold", 0)},
        {"amount of an output", [](Pset& p) { *p.outputs[0].amount += 1; },
         Error(Error::Kind::InvalidPset, "output 0: the blind value proof does not hold", 0)},
        {"input value proof", [](Pset& p) { p.inputs[0].value_proof->back() ^= 1; },
         Error(Error::Kind::InvalidPset, "input 0: the value proof does not hold", 0)},
        {"input explicit value", [](Pset& p) { *p.inputs[1].explicit_value -= 1; },
         Error(Error::Kind::InvalidPset, "input 1: the value proof does not hold", 1)},
        {"input explicit asset", [](Pset& p) { p.inputs[1].explicit_asset = kBitcoin; },
         Error(Error::Kind::InvalidPset, "input 1: the asset proof does not hold", 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pset changed = s.pset;
        c.change(changed);
        auto read = elements::parse_pset(elements::serialize(changed));
        // Either stage may refuse the PSET, the parser or the verification, so both errors are
        // brought into one result before comparing.
        const auto result = read ? elements::verify_blinding(*read)
                                 : std::expected<void, Error>(std::unexpected(read.error()));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
}

TEST(Blind, RefusesWhatItCannotBlind) {
    struct Case {
        const char* name;
        std::function<void(Spend&)> change;
        Error error;
    };
    // Each case starts from a fresh payment(), and the last argument of an error, where given, is
    // the index of the input or output at fault. The explicit value case leaves the asset of input
    // 0 blinded, a mixed pair that is refused as an invalid commitment.
    const std::vector<Case> cases = {
        {"too many inputs",
         [](Spend& s) {
             // Input 2 is the explicit coin. Its secrets are copied along with it so that the
             // counts still agree and the limit of 256 is what trips, not the missing secrets
             // check.
             while (s.pset.inputs.size() < 257) {
                 s.pset.inputs.push_back(s.pset.inputs[2]);
                 s.secrets.push_back(s.secrets[2]);
             }
         },
         Error(Error::Kind::TooManyInputs, "too many tx inputs: 257, must be no more than 256")},
        {"a secret missing", [](Spend& s) { s.secrets.pop_back(); },
         Error(Error::Kind::InvalidBlindingInput, "invalid input: 2 input secrets for 3 inputs")},
        {"no spent output", [](Spend& s) { s.pset.inputs[1].witness_utxo.reset(); },
         Error(Error::Kind::InvalidBlindingInput, "invalid input: no witness_utxo", 1)},
        {"no spent asset", [](Spend& s) { s.pset.inputs[0].witness_utxo->asset = {}; },
         Error(Error::Kind::InvalidBlindingInput, "invalid input: no asset_gen", 0)},
        {"explicit spent value",
         [](Spend& s) { s.pset.inputs[0].witness_utxo->value = std::uint64_t{100'000}; },
         Error(Error::Kind::InvalidBlindingInput, "invalid input: invalid commitment", 0)},
        {"fee without amount", [](Spend& s) { s.pset.outputs[2].amount.reset(); },
         Error(Error::Kind::UnknownOutputValue, "output 2 value must be set", 2)},
        {"nothing to blind",
         [](Spend& s) {
             // The amounts and assets stay valid, so only the lack of a blinding key is left to
             // refuse. The result is the same as for a PSET with no outputs.
             for (auto& o : s.pset.outputs) o.blinding_key.reset();
         },
         Error(Error::Kind::NoBlindingOutput, "no blinding output found")},
        {"no outputs", [](Spend& s) { s.pset.outputs.clear(); },
         Error(Error::Kind::NoBlindingOutput, "no blinding output found")},
        {"payment without asset", [](Spend& s) { s.pset.outputs[1].asset.reset(); },
         Error(Error::Kind::UnknownOutputAsset, "output 1 asset must be set", 1)},
        {"payment without amount", [](Spend& s) { s.pset.outputs[0].amount.reset(); },
         Error(Error::Kind::UnknownOutputValue, "output 0 value must be set", 0)},
        {"nothing paid", [](Spend& s) { s.pset.outputs[0].amount = 0; },
         Error(Error::Kind::Blinding, "blinding error: failed to generate range proof")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Spend s = payment();
        c.change(s);
        const Pset before = s.pset;
        auto blinded = elements::blind_pset(s.pset, s.secrets);
        ASSERT_FALSE(blinded);
        EXPECT_EQ(blinded.error(), c.error);
        // Only this refusal is held to leave the PSET as it was. After the other errors the test
        // says nothing of its state, so a caller should not rely on it being unchanged.
        if (c.error.kind == Error::Kind::TooManyInputs) {
            EXPECT_EQ(s.pset, before);
        }
    }
}

// 256 inputs, the most one surjection proof covers, are blinded; the balancing blinder goes to
// the last output with a blinding key although the fee follows it.
TEST(Blind, BlindsTheMostInputsASurjectionProofCovers) {
    // One blinded coin among 255 explicit ones puts both kinds of input behind the same surjection
    // proofs. The sum is 256 × 1,000 = 256,000, paid out as 100,000 + 155,500 + 500.
    std::vector<Coin> coins(256, coin(kBitcoin, 1'000, std::nullopt));
    coins[7] = coin(kBitcoin, 1'000, 0x03);
    Spend s = spend(coins, {pay(kBitcoin, 100'000, recipient(0).public_key(), script_of(0x10)),
                            pay(kBitcoin, 155'500, recipient(1).public_key(), script_of(0x11)),
                            pay(kBitcoin, 500, std::nullopt, bitcoin::Script())});
    auto blinded = elements::blind_pset(s.pset, s.secrets);
    ASSERT_TRUE(blinded) << blinded.error().what();
    auto verified = elements::verify_blinding(s.pset);
    EXPECT_TRUE(verified) << verified.error().what();
}

}  // namespace
