// A wallet written with the "elip151" keyword against one written with the view key that the
// keyword stands for: a scan of the same chain must find and open the same outputs in both.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "zorv_purse/src/full_scan.h"
#include "zorv_purse/tests/electrum_fixture.h"
#include "zorv_purse/tests/purse_fixture.h"

namespace zorv_purse {
namespace {

using descriptor::Chain;
using fake_electrum::LiquidBuilder;
using fake_electrum::LiquidOutput;
using fixture::kPolicyAsset;

// The first published ELIP-151 case: the descriptor and the view key derived from it.
const std::string kInner =
    "elwpkh(xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvRgbubRh"
    "qSKXnGGb1aoaqLrpMBDrVxga8/<0;1>/*)";
const std::string kViewKey = "b3baf94d60cf8423cd257283575997a2c00664ced3e8de00f8726703142b1989";

const elements::AssetId kOtherAsset = fixture::filled<elements::AssetId>(0x40);

// What a wallet holds: each unspent output with its asset and value.
using Holdings = std::map<elements::OutPoint, std::pair<elements::AssetId, std::uint64_t>>;

Holdings scan_and_hold(const std::string& descriptor_text, const fake_electrum::Server& server) {
    purse::Purse purse = fixture::build(fixture::builder(descriptor_text));
    auto client = fixture::connect(server);
    auto update = clients::blocking::full_scan_to_index_default(client, purse, 0);
    EXPECT_TRUE(update.has_value()) << update.error().what();
    if (!update.has_value() || !update->has_value()) return {};
    const auto applied = purse.apply_update(std::move(**update));
    EXPECT_TRUE(applied.has_value()) << applied.error().what();
    Holdings out;
    const auto utxos = purse.utxos();
    EXPECT_TRUE(utxos.has_value()) << utxos.error().what();
    for (const auto& utxo : *utxos) {
        out[utxo.outpoint] = {utxo.unblinded.asset, utxo.unblinded.value};
    }
    return out;
}

TEST(Elip151Scan, TheKeywordAndItsViewKeyFindTheSameOutputs) {
    const std::string keyword = "ct(elip151," + kInner + ")";
    const std::string written = "ct(" + kViewKey + "," + kInner + ")";
    // Payments are blinded to the addresses of the view key as published.
    const auto paid_to = fixture::wallet_descriptor(written);
    const auto to = [&](Chain chain, std::uint32_t index, std::uint64_t value,
                        const elements::AssetId& asset) {
        const auto [script, blinding] =
            *paid_to.derive_script_and_blinding_key(chain, *bitcoin::ChildNumber::normal(index));
        return LiquidOutput{script, asset, value, blinding};
    };
    LiquidBuilder builder{kPolicyAsset, 5};
    const auto first = builder.pay(
        {to(Chain::External, 0, 5000, kPolicyAsset), to(Chain::Internal, 1, 70, kOtherAsset)});
    builder.mine();
    // An own script blinded to another key: neither wallet can open it.
    const auto own_script = paid_to.script_pubkey(Chain::External, 3).value();
    const auto second = builder.pay(
        {to(Chain::External, 3, 900, kPolicyAsset),
         {own_script, kPolicyAsset, 40, secp::SecretKey::parse(base::Bytes(32, 9))->public_key()}});
    fake_electrum::Server server{builder.chain()};

    const Holdings expected = {
        {{first, 0}, {kPolicyAsset, 5000}},
        {{first, 1}, {kOtherAsset, 70}},
        {{second, 0}, {kPolicyAsset, 900}},
    };
    EXPECT_EQ(scan_and_hold(written, server), expected);
    EXPECT_EQ(scan_and_hold(keyword, server), expected);
    // One account: the same text, so the same store key and status.
    EXPECT_EQ(fixture::wallet_descriptor(keyword).to_string(), paid_to.to_string());
}

}  // namespace
}  // namespace zorv_purse
