// Outputs sent to the addresses of a descriptor whose view key is an extended private key with
// derivation steps: the wallet must unblind them with the key that its addresses carry.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/elements/src/unblind.h"
#include "platform/secp/src/range_proof.h"
#include "zorv_purse/src/descriptor.h"

namespace zorv_purse::descriptor {
namespace {

const std::string kViewXprv =
    "xprv9s21ZrQH143K28NgQ7bHCF61hy9VzwquBZvpzTwXLsbmQLRJ6iV9k2hUBRt5qzmBaSpeMj5LdcsHaXJvM7iFEivPr"
    "yRcL8irN7Na9p65UUb";
const std::string X =
    "xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvRgbubRhqSKXnGG"
    "b1aoaqLrpMBDrVxga8";

secp::Scalar scalar(std::uint8_t fill) {
    secp::Scalar out;
    out.bytes.fill(fill);
    return out;
}

// A confidential output of `value` L-BTC to `address`, blinded as a sender blinds it.
elements::TxOut pay(const elements::Address& address, std::uint64_t value) {
    const auto asset = elements::network_params(elements::Network::Liquid).policy_asset;
    const auto ephemeral = *secp::SecretKey::parse(scalar(0x11).span());
    const auto nonce = elements::range_proof_nonce(*address.blinding_key(), ephemeral);
    const auto asset_blinder = scalar(0x22);
    const auto value_blinder = scalar(0x33);
    const auto generator = *secp::asset_generator(asset, asset_blinder);
    const auto commitment = *secp::value_commitment(value, value_blinder, generator);
    // The proof's message: the asset and its blinder, for the receiver to read back.
    base::Bytes message(64);
    std::copy(asset.begin(), asset.end(), message.begin());
    std::copy(asset_blinder.begin(), asset_blinder.end(), message.begin() + 32);
    const auto script = address.script_pubkey();
    const auto proof =
        secp::sign_range_proof(commitment, generator, value, value_blinder, nonce.expose(), message,
                               script.span(), secp::kOutputRangeProofShape);
    EXPECT_TRUE(proof);
    elements::TxOut out;
    out.asset = elements::AssetCommitment(generator.serialize().bytes);
    out.value = elements::ValueCommitment(commitment.serialize().bytes);
    out.nonce = elements::NonceCommitment(ephemeral.public_key().serialize().bytes);
    out.script_pubkey = script;
    out.witness.range_proof = proof->serialize();
    return out;
}

TEST(ViewKeyUnblindTest, OutputsToAnAddressOfAStepDerivedViewKeyUnblind) {
    const auto purse = PurseDescriptor::from_str("ct([01020304/1h]" + kViewXprv + "/7h/3,elwpkh(" +
                                                 X + "/<0;1>/*))");
    ASSERT_TRUE(purse) << purse.error().what();
    for (const auto chain : {Chain::External, Chain::Internal}) {
        const auto address = purse->inner_address(4, elements::Network::Liquid, chain);
        ASSERT_TRUE(address);
        const auto output = pay(*address, 125000);

        const auto key =
            zorv_common::derive_blinding_key(purse->confidential()->key, output.script_pubkey);
        ASSERT_TRUE(key);
        EXPECT_EQ(key->public_key(), *address->blinding_key());
        const auto secrets = elements::unblind(output, *key);
        ASSERT_TRUE(secrets) << secrets.error().what();
        EXPECT_EQ(secrets->value, 125000u);

        // The extended key's own key, without its steps, does not open it.
        const auto own = PurseDescriptor::from_str("ct(" + kViewXprv + ",elwpkh(" + X + "/*))");
        const auto stepless =
            zorv_common::derive_blinding_key(own->confidential()->key, output.script_pubkey);
        ASSERT_TRUE(stepless);
        EXPECT_FALSE(elements::unblind(output, *stepless));
    }
}

}  // namespace
}  // namespace zorv_purse::descriptor
