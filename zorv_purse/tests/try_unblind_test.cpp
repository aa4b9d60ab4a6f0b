/*
 * Checks how try_unblind recovers asset, value and blinders from transaction outputs, and which
 * error it gives when it cannot. Each test builds a Payment of its own, whose three payments go to
 * the wallet's script at external index 0 but differ in form, and picks outputs by position.
 * Results are compared with the secrets the fake chain builder kept, or with the error's kind. Key
 * lists given as descriptor text and outputs altered by hand cover further cases.
 */
#include "zorv_purse/src/try_unblind.h"

#include <gtest/gtest.h>

#include "zorv_purse/tests/electrum_fixture.h"
#include "zorv_purse/tests/purse_fixture.h"

namespace zorv_purse::clients {
namespace {

using descriptor::Chain;
using descriptor::PurseDescriptor;
using fake_electrum::LiquidBuilder;
using fixture::kPolicyAsset;

// The tag must not be 0: 32 zero bytes are no valid secret key, and the result of the parse is
// dereferenced without a check.
secp::SecretKey key(std::uint8_t tag) {
    return *secp::SecretKey::parse(base::Bytes(32, tag));
}

const elements::AssetId kOtherAsset = fixture::filled<elements::AssetId>(0x40);

// One payment with an output of each kind: explicit to the wallet, blinded to the wallet,
// blinded to someone else (all three to the wallet's script at external index 0).
struct Payment {
    // The members declared below are initialised before this body runs, so wallet and builder are
    // ready here. The order of the list fixes the positions the tests use: 0, 1 and 2, with the
    // builder's fee output after them at 3.
    Payment() {
        const auto [script, blinding] = *wallet.derive_script_and_blinding_key(
            Chain::External, *bitcoin::ChildNumber::normal(0));
        own_script = script;
        txid = builder.pay({{script, kPolicyAsset, 1200},
                            {script, kOtherAsset, 34, blinding},
                            {script, kPolicyAsset, 56, key(9).public_key()}});
    }
    const elements::TxOut& output(std::uint32_t vout) const {
        return builder.transaction(txid).outputs[vout];
    }
    PurseDescriptor wallet = fixture::wallet_descriptor();
    LiquidBuilder builder{kPolicyAsset, 7};
    bitcoin::Script own_script;
    elements::Txid txid;
};

TEST(TryUnblind, GivesExplicitOutputsWithZeroBlinders) {
    Payment p;
    const auto secrets = try_unblind(p.output(0), p.wallet);
    ASSERT_TRUE(secrets.has_value()) << secrets.error().what();
    EXPECT_EQ(*secrets, (elements::TxOutSecrets{kPolicyAsset, {}, 1200, {}}));
    // The fee output too, though it pays no script.
    EXPECT_EQ(try_unblind(p.output(3), p.wallet)->value, LiquidBuilder::kDefaultFee);
}

TEST(TryUnblind, OpensTheWalletsOwnConfidentialOutputs) {
    Payment p;
    const auto secrets = try_unblind(p.output(1), p.wallet);
    ASSERT_TRUE(secrets.has_value()) << secrets.error().what();
    EXPECT_EQ(*secrets, p.builder.secrets({p.txid, 1}));
    EXPECT_EQ(secrets->asset, kOtherAsset);
    EXPECT_EQ(secrets->value, 34u);
}

TEST(TryUnblind, RefusesAnOutputBlindedToAnotherKey) {
    Payment p;
    const auto secrets = try_unblind(p.output(2), p.wallet);
    ASSERT_FALSE(secrets.has_value());
    // The wallet can derive a key for this script, so opening the output is what fails, which is a
    // different kind from having no key at all.
    EXPECT_TRUE(std::holds_alternative<error::Unblind>(secrets.error().kind))
        << secrets.error().debug();
}

TEST(TryUnblind, FindsTheKeyOfAListedScript) {
    Payment p;
    const std::string script_hex = base::to_hex(p.own_script.span());
    const auto own_key =
        zorv_common::derive_blinding_key(p.wallet.confidential()->key, p.own_script);
    const std::string key_hex = base::to_hex(own_key->expose().span());
    const std::string other = base::to_hex(fixture::script(3).span());

    // Each entry is a key, a colon and a script, and the key may be left out. The wanted script
    // stands second, so the lookup has to go past an entry for another script.
    const auto listed = PurseDescriptor::from_str(":" + other + "," + key_hex + ":" + script_hex);
    ASSERT_TRUE(listed.has_value()) << listed.error().what();
    EXPECT_EQ(try_unblind(p.output(1), *listed), p.builder.secrets({p.txid, 1}));

    // The script listed without a key, or not listed at all.
    for (const std::string& text : {":" + script_hex, key_hex + ":" + other}) {
        SCOPED_TRACE(text);
        const auto keyless = PurseDescriptor::from_str(text);
        ASSERT_TRUE(keyless.has_value()) << keyless.error().what();
        const auto secrets = try_unblind(p.output(1), *keyless);
        ASSERT_FALSE(secrets.has_value());
        EXPECT_TRUE(std::holds_alternative<error::MissingPrivateBlindingKey>(secrets.error().kind));
    }
}

TEST(TryUnblind, RefusesOutputsThatMixForms) {
    Payment p;
    const elements::TxOut& blinded = p.output(1);
    const elements::TxOut& plain = p.output(0);
    // Each case changes one field of a copy of an output that opens as it stands, so that field
    // alone is what gets it refused.
    std::vector<std::pair<std::string, elements::TxOut>> cases;
    auto null_asset = plain;
    null_asset.asset = elements::ConfidentialAsset{};
    cases.emplace_back("null asset", null_asset);
    auto explicit_asset = blinded;
    explicit_asset.asset = plain.asset;
    cases.emplace_back("explicit asset, confidential value", explicit_asset);
    auto explicit_value = blinded;
    explicit_value.value = plain.value;
    cases.emplace_back("confidential asset, explicit value", explicit_value);
    auto null_nonce = blinded;
    null_nonce.nonce = elements::ConfidentialNonce{};
    cases.emplace_back("null nonce", null_nonce);
    for (const auto& [name, output] : cases) {
        SCOPED_TRACE(name);
        const auto secrets = try_unblind(output, p.wallet);
        ASSERT_FALSE(secrets.has_value());
        EXPECT_TRUE(std::holds_alternative<error::Generic>(secrets.error().kind));
        EXPECT_EQ(secrets.error().what(), "received unconfidential or null asset/value/nonce");
    }
}

}  // namespace
}  // namespace zorv_purse::clients
