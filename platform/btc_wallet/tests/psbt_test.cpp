// Building, signing, finalising and extracting: a PSBT of own coins and a second wallet's coin
// for each script type, checked input by input by a verifier of its own; the builder's and the
// extractor's refusals; and the published BIP-143 and BIP-341 signatures reproduced.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/psbt_sighash.h"
#include "platform/bitcoin/src/sighash.h"
#include "platform/btc_wallet/src/signer.h"
#include "platform/btc_wallet/src/tx_builder.h"
#include "platform/btc_wallet/tests/fixture.h"
#include "platform/btc_wallet/tests/verify_spends.h"
#include "platform/crypto/src/hash.h"
#include "platform/secp/src/ecdsa.h"
#include "platform/secp/src/schnorr.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using bitcoin::Psbt;
using bitcoin::Transaction;
using btc_wallet::Keychain;
using btc_wallet::Wallet;
using fixture::Form;

// Takes spends of two own coins and one coin of another account through building, signing,
// finalising and extracting, and reproduces published signatures. The Spend fixture runs once for
// each script form: SetUp puts three coins on a fake chain and scans both wallets, and build()
// makes the PSBT that the tests then copy and alter. One master key signs for both accounts, each
// wallet finalises its own inputs, and extraction comes last. Payments go to a script hashed from
// fixed words, which belongs to neither wallet. The PublishedSignatures tests need no wallet and
// call the signing functions for single inputs directly.
bitcoin::Script stranger() {
    return bitcoin::p2wpkh_script(crypto::hash160(base::to_bytes("someone else")));
}

class Spend : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override {
        const auto own0 = builder.pay({{fixture::script_of(own, Keychain::External, 0), 60'000}});
        const auto own1 = builder.pay({{fixture::script_of(own, Keychain::External, 1), 40'000}});
        const auto theirs =
            builder.pay({{fixture::script_of(other, Keychain::External, 0), 25'000}});
        // The payments are mined before the server is made from the chain and before the scans, so
        // that both wallets find their coins in a block. Without the scans the wallets would not
        // know the coins and the builder would refuse them.
        builder.mine();
        own_coins = {{own0, 0}, {own1, 0}};
        foreign_coin = {theirs, 0};
        server = std::make_unique<fake_electrum::Server>(builder.chain());
        const btc_wallet::ElectrumSync sync(fixture::connect(*server));
        ASSERT_EQ(fixture::full_scan(own, sync), "");
        ASSERT_EQ(fixture::full_scan(other, sync), "");
    }

    // Both own coins and the foreign one, to a stranger and to a change address.
    std::expected<Psbt, btc_wallet::Error> build(std::uint64_t paid, std::uint64_t change,
                                                 std::uint64_t fee) {
        btc_wallet::TxBuilder builder_of_tx = own.build_tx();
        // The coins are added in a fixed order, own ones as inputs 0 and 1 and the foreign one as
        // input 2. The tests address inputs by these positions.
        for (const auto& coin : own_coins) {
            if (auto added = builder_of_tx.add_utxo(coin); !added)
                return std::unexpected(added.error());
        }
        // The wallet that owns the coin describes it: the PSBT fields and the weight of its future
        // witness come from `other`, because `own` cannot derive that script or its keys.
        auto foreign = other.foreign_input(foreign_coin);
        if (!foreign) return std::unexpected(foreign.error());
        if (auto added = builder_of_tx.add_foreign_utxo(foreign_coin, foreign->psbt_input,
                                                        foreign->satisfaction_weight);
            !added) {
            return std::unexpected(added.error());
        }
        builder_of_tx.add_recipient(stranger(), paid);
        // The address is kept in a member because the script is taken from it here, after the
        // wallet has handed it out.
        change_address = *own.next_unused_address(Keychain::Internal);
        builder_of_tx.add_recipient(change_address->address.script_pubkey(), change);
        builder_of_tx.fee_absolute(fee);
        return builder_of_tx.finish();
    }

    // The builder is declared first because both wallets are initialised from its genesis block.
    fake_electrum::BitcoinBuilder builder;
    Wallet own = fixture::make_wallet(builder, GetParam(), 0);
    // Account 1 of the same phrase: its scripts are foreign to `own`, while the same master key
    // can still sign for them.
    Wallet other = fixture::make_wallet(builder, GetParam(), 1);
    std::vector<bitcoin::OutPoint> own_coins;
    bitcoin::OutPoint foreign_coin;
    std::unique_ptr<fake_electrum::Server> server;
    std::optional<btc_wallet::AddressInfo> change_address;
};

TEST_P(Spend, BuildsSignsFinalisesAndExtractsOwnAndForeignInputs) {
    // The inputs hold 60,000 + 40,000 + 25,000 = 125,000, exactly what the payment, the change and
    // the fee add up to, so there is no excess.
    auto psbt = build(100'000, 24'000, 1'000);
    ASSERT_TRUE(psbt) << psbt.error().what();
    const Transaction& unsigned_tx = *psbt->unsigned_tx;
    EXPECT_EQ(unsigned_tx.version, 2u);
    // With the tip's height as lock time the transaction can be mined in the next block at the
    // earliest.
    EXPECT_EQ(unsigned_tx.lock_time, own.tip().height);
    ASSERT_EQ(unsigned_tx.inputs.size(), 3u);
    EXPECT_EQ(unsigned_tx.inputs[0].prevout, own_coins[0]);
    EXPECT_EQ(unsigned_tx.inputs[2].prevout, foreign_coin);
    // The own inputs signal that the transaction may be replaced, and being non-final they also
    // keep the lock time in force. If all inputs had 0xffffffff, the lock time would be ignored.
    EXPECT_EQ(unsigned_tx.inputs[0].sequence, 0xfffffffdu);
    EXPECT_EQ(unsigned_tx.inputs[2].sequence, 0xffffffffu);
    ASSERT_EQ(unsigned_tx.outputs.size(), 2u);
    EXPECT_EQ(unsigned_tx.outputs[0].script_pubkey, stranger());
    EXPECT_EQ(bitcoin::fee(*psbt), 1'000u);

    const bool taproot = GetParam() == Form::Tr;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("input " + std::to_string(i));
        const auto& input = psbt->inputs[i];
        EXPECT_TRUE(input.witness_utxo);
        EXPECT_FALSE(input.sighash_type);
        // The previous transaction for segwit v0, and always for the foreign input.
        EXPECT_EQ(input.non_witness_utxo.has_value(), !taproot || i == 2);
        // Taproot inputs list their key origins in fields of their own, so exactly one of the two
        // maps is filled, depending on the form.
        EXPECT_EQ(input.bip32_derivation.size(), taproot ? 0u : 1u);
        EXPECT_EQ(input.redeem_script.has_value(), GetParam() == Form::ShWpkh);
        EXPECT_EQ(input.tap_internal_key.has_value(), taproot);
        EXPECT_EQ(input.tap_key_origins.size(), taproot ? 1u : 0u);
    }
    // The change output names its origin; the stranger's does not.
    const auto& change = psbt->outputs[1];
    // Adding the two sizes covers all forms: one entry in either map, and none in the other.
    EXPECT_EQ(change.bip32_derivation.size() + change.tap_key_origins.size(), 1u);
    EXPECT_TRUE(psbt->outputs[0].bip32_derivation.empty() &&
                psbt->outputs[0].tap_key_origins.empty());

    const auto master = fixture::master_key(bitcoin::NetworkKind::Test);
    const auto signed_count = btc_wallet::sign_psbt(master, *psbt);
    ASSERT_TRUE(signed_count) << signed_count.error().what();
    // The signatures go into the PSBT itself and the result is the number of inputs signed: two
    // own ones and the foreign one.
    EXPECT_EQ(*signed_count, 3u);
    // The main wallet finalises its own inputs; the other wallet completes the PSBT.
    auto complete = own.finalize_psbt(*psbt);
    ASSERT_TRUE(complete) << complete.error().what();
    // Two levels are checked: the call succeeded, but the PSBT is not complete while input 2 still
    // waits for its owner.
    EXPECT_FALSE(*complete);
    EXPECT_TRUE(psbt->inputs[0].final_script_witness);
    EXPECT_FALSE(psbt->inputs[2].final_script_witness);
    complete = other.finalize_psbt(*psbt);
    ASSERT_TRUE(complete && *complete);
    EXPECT_TRUE(psbt->inputs[0].bip32_derivation.empty() &&
                psbt->inputs[0].tap_key_origins.empty());
    EXPECT_TRUE(psbt->inputs[0].partial_sigs.empty() && !psbt->inputs[0].tap_key_sig);
    // Finalising drops the signatures and origins but keeps the spent output, since the fee check
    // at extraction needs its value.
    EXPECT_TRUE(psbt->inputs[0].witness_utxo);
    // Finalising again leaves final inputs alone.
    const Psbt final_psbt = *psbt;
    // This returns true although `own` holds only two of the inputs: the answer is about the whole
    // PSBT, and input 2 is already final.
    EXPECT_TRUE(*own.finalize_psbt(*psbt));
    EXPECT_EQ(*psbt, final_psbt);

    const auto tx = btc_wallet::extract_transaction(*psbt);
    ASSERT_TRUE(tx) << tx.error().what();
    std::vector<bitcoin::TxOut> spent;
    // One spent output per input, in input order, so that the verifier can pair each witness with
    // the script and value it unlocks.
    for (std::size_t i = 0; i < 3; ++i) spent.push_back(*bitcoin::spent_output(*psbt, i));
    fixture::verify_spends(*tx, spent);
}

TEST_P(Spend, RefusesWhatTheCallerGotWrong) {
    // 125,000 available against 100,000 + 30,000 + 1,000 needed.
    const auto short_of_funds = build(100'000, 30'000, 1'000);
    ASSERT_FALSE(short_of_funds);
    EXPECT_EQ(short_of_funds.error().kind, btc_wallet::Error::Kind::InsufficientFunds);
    // `needed` is the whole sum, 100,000 + 30,000 + 1,000, and not the 6,000 that are missing.
    EXPECT_EQ(short_of_funds.error().needed, 131'000u);
    EXPECT_EQ(short_of_funds.error().available, 125'000u);
    EXPECT_EQ(short_of_funds.error().what(),
              "insufficient funds: 131000 sats needed, 125000 sats available");
    // An excess is left to the fee: the fee is exactly inputs minus outputs.
    const auto excess = build(100'000, 20'000, 1'000);
    ASSERT_TRUE(excess);
    // 125,000 - 120,000 = 5,000, although 1,000 was asked for: no further output is added for the
    // rest, so callers must size the change themselves.
    EXPECT_EQ(bitcoin::fee(*excess), 5'000u);

    btc_wallet::TxBuilder b = own.build_tx();
    // The transaction exists but has no output 7 that the wallet knows.
    const bitcoin::OutPoint unknown{foreign_coin.txid, 7};
    const auto refused = b.add_utxo(foreign_coin);  // the other wallet's
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, btc_wallet::Error::Kind::UnknownUtxo);
    EXPECT_EQ(refused.error().outpoint, foreign_coin);
    EXPECT_NE(refused.error().what().find(btc_wallet::to_string(foreign_coin)), std::string::npos);
    EXPECT_EQ(b.add_utxo(unknown).error().outpoint, unknown);
    ASSERT_TRUE(b.add_utxo(own_coins[0]));
    // A second add of the same coin is refused too; otherwise its value would count twice and the
    // transaction would spend one outpoint in two inputs.
    EXPECT_EQ(b.add_utxo(own_coins[0]).error().kind, btc_wallet::Error::Kind::UnknownUtxo);
    EXPECT_EQ(own.foreign_input(foreign_coin).error().kind, btc_wallet::Error::Kind::UnknownUtxo);
    // An input without any fields says nothing about the coin's value or script, so the builder
    // cannot take it.
    bitcoin::PsbtInput empty;
    EXPECT_EQ(b.add_foreign_utxo(foreign_coin, empty, 100).error().kind,
              btc_wallet::Error::Kind::InvalidInput);
}

TEST_P(Spend, TheSignerRefusesOtherSighashTypesAndKeysThatDoNotMatch) {
    auto psbt = build(100'000, 24'000, 1'000);
    ASSERT_TRUE(psbt);
    const auto master = fixture::master_key(bitcoin::NetworkKind::Test);
    Psbt other_type = *psbt;
    // The altered input is the middle one, so that a signer going input by input would already
    // have signed input 0 when it met the type.
    other_type.inputs[1].sighash_type = 0x83;
    auto refused = btc_wallet::sign_psbt(master, other_type);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().what().starts_with("input 1: sighash type 0x83"))
        << refused.error().what();
    // The comparison shows that types are checked before the first signature is made, so a refusal
    // leaves no partly signed PSBT behind.
    EXPECT_EQ(other_type.inputs[0], psbt->inputs[0]);  // nothing signed

    Psbt wrong_key = *psbt;
    auto& input = wrong_key.inputs[2];
    // One more step, child 9, is put on the recorded path while the listed public key stays. The
    // key derived at the new path then differs from the listed one, and the signer has to notice
    // instead of signing with it.
    if (GetParam() == Form::Tr) {
        auto origin = input.tap_key_origins.begin()->second;
        origin.source.path = origin.source.path.child(*bitcoin::ChildNumber::normal(9));
        input.tap_key_origins.begin()->second = origin;
    } else {
        auto source = input.bip32_derivation.begin()->second;
        source.path = source.path.child(*bitcoin::ChildNumber::normal(9));
        input.bip32_derivation.begin()->second = source;
    }
    refused = btc_wallet::sign_psbt(master, wrong_key);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().what().starts_with("input 2: the key derived at m/"))
        << refused.error().what();
}

TEST_P(Spend, TheExtractorRefusesAbsurdFeesUnknownValuesAndOverspending) {
    auto psbt = build(100'000, 24'000, 1'000);
    ASSERT_TRUE(psbt);
    const auto master = fixture::master_key(bitcoin::NetworkKind::Test);
    ASSERT_TRUE(btc_wallet::sign_psbt(master, *psbt));
    // Checks only that the call succeeded, because its value is still false here; the next line
    // dereferences the result, as the PSBT must be complete by then.
    ASSERT_TRUE(own.finalize_psbt(*psbt));
    ASSERT_TRUE(*other.finalize_psbt(*psbt));
    const auto tx = btc_wallet::extract_transaction(*psbt);
    ASSERT_TRUE(tx);
    // A fee rate of exactly 25,000 sat/vB passes; one satoshi more does not. (Extraction does
    // not check signatures, so the spent value may be changed here.)
    const std::uint64_t limit_fee = btc_wallet::kMaxFeeRate * bitcoin::vsize(*tx);
    const std::uint64_t others =
        bitcoin::spent_output(*psbt, 1)->value + bitcoin::spent_output(*psbt, 2)->value;
    Psbt at_limit = *psbt;
    // The outputs total 124,000 and the other two inputs 65,000. For a size of 300 vB the limit
    // fee is 7,500,000, so input 0 gets 7,500,000 + 124,000 - 65,000 = 7,559,000 and the fee lands
    // exactly on the limit.
    at_limit.inputs[0].witness_utxo->value = limit_fee + 124'000 - others;
    EXPECT_TRUE(btc_wallet::extract_transaction(at_limit));
    at_limit.inputs[0].witness_utxo->value += 1;
    const auto refused = btc_wallet::extract_transaction(at_limit);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().what().find("above the limit of 25000 sat/vB"), std::string::npos);

    Psbt no_value = *psbt;
    // Both fields have to go, because either of them is enough to tell the value.
    no_value.inputs[1].witness_utxo.reset();
    no_value.inputs[1].non_witness_utxo.reset();
    EXPECT_EQ(btc_wallet::extract_transaction(no_value).error().what(), "input 1 has no value");

    Psbt overspending = *psbt;
    // The outputs become 200,000 + 24,000 = 224,000 against 125,000 of input. This needs its own
    // refusal, since an unsigned fee would wrap round.
    overspending.unsigned_tx->outputs[0].value = 200'000;
    EXPECT_NE(
        btc_wallet::extract_transaction(overspending).error().what().find("more than the inputs"),
        std::string::npos);
}

// The form's name becomes part of the test name, where GoogleTest allows only letters, digits and
// underscores, hence sh_wpkh and not the descriptor's brackets.
INSTANTIATE_TEST_SUITE_P(Forms, Spend, ::testing::Values(Form::Wpkh, Form::ShWpkh, Form::Tr),
                         [](const auto& info) { return fixture::form_name(info.param); });

// Meant for the constants of the vectors: both results are dereferenced at once, so the text must
// be valid hex of a valid secret key.
secp::SecretKey key_of(std::string_view hex) {
    return *secp::SecretKey::parse(*base::from_hex(hex));
}

// The keys that BIP-143 signs its P2WPKH and P2SH-P2WPKH examples with.
TEST(PublishedSignatures, ReproducesTheBip143Examples) {
    const auto vectors = vector_loader::load("bips/bip-0143/test-vectors.json");
    // `example` and `input` are zero-based positions in the vector file and in the transaction.
    // The redeem script is given only for the nested form, whose spent script holds just its hash.
    struct Case {
        std::size_t example;
        std::size_t input;
        std::string key;
        std::string spent_script;
        std::uint64_t value;
        std::optional<std::string> redeem;
    };
    const Case cases[] = {
        {0, 1, "619c335025c7f4012e556c2a58b2506e30b8511b53ade95ea316fd8c3286feb9",
         "00141d0f172a0ecb48aee1be1f2687d2963ae33f71a1", 600'000'000, std::nullopt},
        {1, 0, "eb696a065ef48a2192da5b28b694f87544b30fae8327c4510137a922f32c6dcf",
         "a9144733f37cf4db86fbc2efed2500b4f4e49f31202387", 1'000'000'000,
         "001479091972186c449eb1ded22b78e40d009bdf0089"},
    };
    for (const Case& c : cases) {
        const auto& example = vectors["examples"][c.example];
        SCOPED_TRACE(example["example"].get<std::string>());
        auto tx = bitcoin::parse_transaction(vector_loader::hex(example["unsigned_tx"]));
        ASSERT_TRUE(tx);
        auto psbt = bitcoin::psbt_from_unsigned_tx(*tx);
        ASSERT_TRUE(psbt);
        auto& input = psbt->inputs[c.input];
        // The BIP-143 hash commits to the value of the spent output, so a wrong amount here would
        // give a different signature.
        input.witness_utxo =
            bitcoin::TxOut{c.value, bitcoin::Script(*base::from_hex(c.spent_script))};
        if (c.redeem) input.redeem_script = bitcoin::Script(*base::from_hex(*c.redeem));
        const auto unsigned_tx = bitcoin::unsigned_transaction(*psbt);
        const bitcoin::SighashCache cache(*unsigned_tx);
        const auto key = key_of(c.key);
        ASSERT_TRUE(btc_wallet::sign_segwit_v0_input(*psbt, cache, c.input, key));
        const auto signed_tx = bitcoin::parse_transaction(vector_loader::hex(example["signed_tx"]));
        const auto& witness = signed_tx->inputs[c.input].witness;
        const auto& sig = psbt->inputs[c.input].partial_sigs.begin()->second;
        // Comparing bytes works only because the signer picks its nonce deterministically, as the
        // examples do. The serialised form includes the trailing sighash type byte, as the witness
        // item does.
        EXPECT_EQ(base::to_hex(sig.serialize()), base::to_hex(witness[0]));
        // Wrongly spent script: refused.
        auto wrong = *psbt;
        // The key does not belong to this script, so signing must fail and not yield a signature
        // that could never be valid.
        wrong.inputs[c.input].witness_utxo->script_pubkey = stranger();
        EXPECT_FALSE(btc_wallet::sign_segwit_v0_input(wrong, cache, c.input, key));
    }
}

TEST(PublishedSignatures, ReproducesTheBip341KeyPathSpends) {
    const auto vectors = vector_loader::load("bips/bip-0341/wallet-test-vectors.json");
    const auto& spending = vectors["keyPathSpending"][0];
    const auto tx =
        bitcoin::parse_transaction(vector_loader::hex(spending["given"]["rawUnsignedTx"]));
    ASSERT_TRUE(tx);
    auto base_psbt = bitcoin::psbt_from_unsigned_tx(*tx);
    ASSERT_TRUE(base_psbt);
    std::size_t k = 0;
    for (const auto& utxo : spending["given"]["utxosSpent"]) {
        // All spent outputs are filled in before anything is signed, because a Taproot signature
        // normally commits to the amounts and scripts of all inputs, not only its own.
        base_psbt->inputs[k++].witness_utxo =
            bitcoin::TxOut{utxo["amountSats"].get<std::uint64_t>(),
                           bitcoin::Script(vector_loader::hex(utxo["scriptPubKey"]))};
    }
    const auto unsigned_tx = bitcoin::unsigned_transaction(*base_psbt);
    const bitcoin::SighashCache cache(*unsigned_tx);
    for (const auto& case_ : spending["inputSpending"]) {
        const auto& given = case_["given"];
        const std::size_t index = given["txinIndex"];
        SCOPED_TRACE("input " + std::to_string(index));
        // Each case starts from a fresh copy, so the type, merkle root and signature of one input
        // do not reach the next.
        Psbt psbt = *base_psbt;
        const std::uint32_t type = given["hashType"];
        // Type 0 is the Taproot default and is expressed by leaving the field out.
        if (type != 0) psbt.inputs[index].sighash_type = type;
        if (!given["merkleRoot"].is_null()) {
            // The root enters the tweak of the key. A null root means that the output key commits
            // to no scripts, and the field stays unset.
            psbt.inputs[index].tap_merkle_root =
                vector_loader::fixed<bitcoin::TapNodeHash>(given["merkleRoot"]);
        }
        // The vector gives the internal key before tweaking, so the function has to apply the
        // tweak itself for the result to match. The last argument is the same on each run, which
        // keeps the signature reproducible.
        ASSERT_TRUE(btc_wallet::sign_taproot_key_spend(
            psbt, cache, index, key_of(given["internalPrivkey"].get<std::string>()),
            base::ByteArray<32>()));
        // A signature with the default type has 64 bytes and one with another type has 65, so this
        // comparison covers the type byte as well.
        EXPECT_EQ(base::to_hex(psbt.inputs[index].tap_key_sig->serialize()),
                  case_["expected"]["witness"][0].get<std::string>());
    }
}

}  // namespace
