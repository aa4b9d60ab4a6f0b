/*
 * Tests the Liquid fixture builder by checking its transactions with the same primitives a node or
 * wallet would use. Payments are built with explicit or blinded outputs, depending on whether a
 * recipient key is given, and are then read back from the builder and its chain. Blinded outputs
 * are opened with the receiver's key and compared with the secrets the builder kept, while a
 * shared helper checks proofs and balance for the whole transaction. The last test covers headers,
 * histories and going back to an earlier block.
 */
#include "testing/fakes/fake_electrum/src/liquid_builder.h"

#include <gtest/gtest.h>

#include "platform/elements/src/network.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/generator.h"
#include "platform/secp/src/range_proof.h"
#include "platform/secp/src/surjection_proof.h"

namespace fake_electrum {
namespace {

const elements::AssetId kPolicy =
    elements::network_params(elements::Network::ElementsRegtest).policy_asset;
// An asset that differs from the policy asset, so that one transaction can carry two assets.
const elements::AssetId kOther = elements::AssetId(std::array<std::uint8_t, 32>{7, 7, 7});

bitcoin::Script wallet_script(std::uint8_t tag) {
    bitcoin::Script script;
    script.push_opcode(0x00).push_data(base::Bytes(20, tag));
    return script;
}

// The parse result is dereferenced unchecked, so the tag must give a valid key: 0 would be the
// zero key and 255 would exceed the curve order.
secp::SecretKey key(std::uint8_t tag) {
    base::Bytes bytes(32, tag);
    return *secp::SecretKey::parse(bytes);
}

// The commitment an output carries, or the one its explicit value stands for.
secp::ValueCommitment commitment_of(const elements::TxOut& out) {
    // An explicit output gets a commitment with a default blinder on the unblinded generator of
    // its asset. This lets explicit and confidential outputs enter the same sum. The fallback
    // expects the asset to be explicit as well.
    if (const auto* c = out.value.commitment()) return *secp::ValueCommitment::parse(c->span());
    return *secp::value_commitment(*out.value.explicit_value(), secp::Scalar{},
                                   secp::unblinded_generator(*out.asset.explicit_value()));
}

// The generator must be made with the coin's own asset blinder, or neither the balance nor the
// surjection proof would match.
secp::Generator generator_of(const elements::TxOutSecrets& s) {
    return *secp::asset_generator(s.asset, s.asset_blinder);
}

// What a node would check of a blinded transaction: the values balance, each confidential
// output's range proof holds and its asset is one of the inputs'.
void expect_valid(const LiquidBuilder& builder, const elements::Transaction& tx) {
    // The domain follows the order of the inputs, because a surjection proof is verified against
    // the same ordered list of generators it was made for.
    std::vector<secp::ValueCommitment> in, out;
    std::vector<secp::Generator> domain;
    for (const elements::TxIn& input : tx.inputs) {
        // An input names just the coin it spends, so the amount and blinders come from the
        // builder's records.
        const elements::TxOutSecrets& coin = builder.secrets(input.prevout);
        in.push_back(*secp::value_commitment(coin.value, coin.value_blinder, generator_of(coin)));
        domain.push_back(generator_of(coin));
    }
    for (const elements::TxOut& output : tx.outputs) {
        out.push_back(commitment_of(output));
        // Explicit outputs, the fee among them, carry no proofs to check. They are added to the
        // sum before this skip, since leaving them out would break the balance.
        if (!output.value.is_confidential()) continue;
        const auto generator = *secp::Generator::parse(output.asset.commitment()->span());
        // The range proof is also bound to the output's script, so it would fail if the script
        // were changed after blinding.
        EXPECT_TRUE(secp::verify_range_proof(*secp::RangeProof::parse(output.witness.range_proof),
                                             out.back(), generator, output.script_pubkey.span()));
        EXPECT_TRUE(secp::verify_surjection_proof(
            *secp::SurjectionProof::parse(output.witness.surjection_proof), domain, generator));
    }
    // The two sides match only if amounts and blinders both cancel. Different assets use different
    // generators, so a surplus in one can't hide a shortfall in another.
    EXPECT_TRUE(secp::commitments_balance(in, out));
}

TEST(LiquidBuilder, BlindsOutputsSoThatOnlyTheReceiverOpensThem) {
    LiquidBuilder builder(kPolicy);
    const secp::SecretKey receiver = key(3);
    // The first recipient has no key and stays explicit; the other two are blinded to the same
    // receiver. The builder appends the fee, which makes four outputs with the fee at index 3.
    const bitcoin::Txid id = builder.pay({
        {wallet_script(1), kPolicy, 1000},
        {wallet_script(2), kPolicy, 5000, receiver.public_key()},
        {wallet_script(3), kOther, 7, receiver.public_key()},
    });
    const elements::Transaction& tx = builder.transaction(id);
    ASSERT_EQ(tx.outputs.size(), 4u);
    EXPECT_EQ(elements::txid(tx), id);
    EXPECT_EQ(*builder.chain().transaction(id), elements::serialize(tx));

    EXPECT_EQ(*tx.outputs[0].value.explicit_value(), 1000u);
    EXPECT_EQ(*tx.outputs[0].asset.explicit_value(), kPolicy);
    EXPECT_TRUE(tx.outputs[3].is_fee());
    EXPECT_EQ(*tx.outputs[3].value.explicit_value(), LiquidBuilder::kDefaultFee);

    struct Opened {
        std::uint32_t vout;
        elements::AssetId asset;
        std::uint64_t value;
    };
    for (const Opened& o : {Opened{1, kPolicy, 5000}, Opened{2, kOther, 7}}) {
        auto secrets = elements::unblind(tx.outputs[o.vout], receiver);
        ASSERT_TRUE(secrets) << secrets.error().what();
        EXPECT_EQ(secrets->asset, o.asset);
        EXPECT_EQ(secrets->value, o.value);
        // Compares the blinders too, not just asset and value: later spends rely on the builder's
        // record of them.
        EXPECT_EQ(*secrets, builder.secrets({id, o.vout}));
        // Another key must fail to open the output rather than yield wrong amounts.
        EXPECT_FALSE(elements::unblind(tx.outputs[o.vout], key(4)));
    }
    expect_valid(builder, tx);
}

TEST(LiquidBuilder, SpendsBlindedCoinsAndReturnsTheRestToTheFaucet) {
    LiquidBuilder builder(kPolicy);
    const secp::SecretKey receiver = key(5);
    const bitcoin::Txid funding =
        builder.pay({{wallet_script(1), kPolicy, 9000, receiver.public_key()}});
    // Spends a blinded coin of 9000. The payment of 4000 and the fee of 300 leave 4700, which goes
    // back to the faucet as an explicit output between the payment and the fee.
    const bitcoin::Txid spending = builder.spend(
        {{funding, 0}}, {{wallet_script(2), kPolicy, 4000, receiver.public_key()}}, 300);
    const elements::Transaction& tx = builder.transaction(spending);
    ASSERT_EQ(tx.outputs.size(), 3u);
    EXPECT_EQ(tx.outputs[1].script_pubkey, faucet_script());
    EXPECT_EQ(*tx.outputs[1].value.explicit_value(), 9000u - 4000u - 300u);
    EXPECT_EQ(elements::unblind(tx.outputs[0], receiver)->value, 4000u);
    // Here the input itself is blinded, so the output's blinders have to make up for the input's.
    expect_valid(builder, tx);
}

TEST(LiquidBuilder, MinesLinkedHeadersAndIndexesHistories) {
    LiquidBuilder builder(kPolicy);
    // The first payment is mined into block 1 and the second stays in the mempool, so one script
    // has both a confirmed and an unconfirmed entry.
    const bitcoin::Txid first = builder.pay({{wallet_script(1), kPolicy, 1000}});
    EXPECT_EQ(builder.mine(), 1u);
    const bitcoin::Txid second = builder.pay({{wallet_script(1), kPolicy, 2000}});

    const Chain& chain = builder.chain();
    ASSERT_EQ(chain.tip_height(), 1u);
    for (std::uint32_t height : {0u, 1u}) {
        auto header = elements::parse_block_header(*chain.header(height));
        ASSERT_TRUE(header) << header.error().what();
        // The serialized header in the chain must parse back to the very header the builder holds.
        EXPECT_EQ(*header, builder.header(height));
        EXPECT_EQ(header->height, height);
    }
    EXPECT_EQ(builder.header(1).prev_block_hash, elements::block_hash(builder.header(0)));
    // Times must rise strictly from block to block, even when both are made within the same
    // second.
    EXPECT_GT(builder.header(1).time, builder.header(0).time);

    // The payment spends its faucet coin, which was unconfirmed too.
    EXPECT_EQ(chain.history(Chain::script_hash_of(wallet_script(1).span())),
              (std::vector<HistoryItem>{{first, 1, std::nullopt},
                                        {second, -1, LiquidBuilder::kDefaultFee}}));
    EXPECT_TRUE(chain.history(Chain::script_hash_of(wallet_script(9).span())).empty());

    // The second payment is dropped from the mempool and the first goes with block 1, which leaves
    // the script without history.
    builder.drop(second);
    builder.reorganize(0);
    EXPECT_EQ(builder.chain().tip_height(), 0u);
    EXPECT_TRUE(builder.chain().history(Chain::script_hash_of(wallet_script(1).span())).empty());
    // Mining continues from the restored tip, so height 1 is handed out again.
    EXPECT_EQ(builder.mine(), 1u);
}

}  // namespace
}  // namespace fake_electrum
