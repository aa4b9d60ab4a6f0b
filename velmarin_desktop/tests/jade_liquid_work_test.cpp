// What a Liquid signing on the Jade gets besides the PSET: the secrets that came with it and the
// issuance data of the registry's records for the assets it pays out in the clear.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/codec/src/json/codec.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_wallet/src/asset_registry/verify.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace build = testing_model_harness::build;
namespace ar = velmarin_wallet::asset_registry;
using velmarin_wallet::network::Network;

// A PSET whose outputs state these assets in the clear; none for a confidential output.
elements::Pset paying(const std::vector<std::optional<elements::AssetId>>& assets) {
    // Only the asset field of each output is set, and the outputs keep the order of the list.
    elements::Pset pset;
    for (const auto& asset : assets) {
        elements::PsetOutput output;
        output.asset = asset;
        pset.outputs.push_back(std::move(output));
    }
    return pset;
}

std::vector<std::string> ids(const std::vector<velmarin_wallet::jade::protocol::AssetInfo>& list) {
    std::vector<std::string> out;
    for (const auto& info : list) out.push_back(info.asset_id);
    return out;
}

struct JadeLiquidWork : ::testing::Test {
    Harness harness{accepted()};
    // Refers into the harness, which must therefore be declared first.
    Model& m = harness.model();
    // Three issued assets of the testnet registry.
    ar::AssetMeta a = build::issued_asset_meta("Alpha", "ALP", 2, build::txid(1), 0);
    // Each asset has its own txid and output index, so the three ids differ.
    ar::AssetMeta b = build::issued_asset_meta("Beta", "BET", 0, build::txid(2), 1);
    ar::AssetMeta c = build::issued_asset_meta("Gamma", "GAM", 8, build::txid(3), 2);

    JadeLiquidWork() {
        put(m, 1, "/w/jade.vmk");
        // Must be the network whose registry the tests fill, since the records are looked up for
        // the wallet's network.
        m.wallets.at(DbId{1}).network = Network::Testnet;
        m.wallets.at(DbId{1}).signer = jade_signer();
    }
    std::vector<std::string> listed(const elements::Pset& pset) {
        return ids(m.jade_asset_info(DbId{1}, pset));
    }
};

TEST_F(JadeLiquidWork, ListsEachIssuedAssetOnceInTheOrderOfItsStoredBytes) {
    build::registry(m, Network::Testnet, {a, b, c});
    const elements::AssetId policy = build::asset(0x01);
    // The policy asset has no record in this registry, so paying it twice lists nothing.
    EXPECT_TRUE(listed(paying({policy, policy})).empty());
    EXPECT_EQ(listed(paying({a.asset_id, policy, a.asset_id})),
              std::vector<std::string>{a.asset_id.to_string()});

    std::vector<const ar::AssetMeta*> sorted{&a, &b, &c};
    // The expected order comes from comparing the ids themselves, not from the order of the
    // outputs.
    std::ranges::sort(sorted,
                      [](const auto* x, const auto* y) { return x->asset_id < y->asset_id; });
    std::vector<std::string> expected;
    for (const auto* meta : sorted) expected.push_back(meta->asset_id.to_string());
    // The hex texts are the stored bytes reversed: these three sort differently by them.
    std::vector<std::string> by_text = expected;
    std::ranges::sort(by_text);
    // A precondition of the test: if both orders agreed for these three ids, the checks below
    // could not tell which one the code sorts by.
    ASSERT_NE(by_text, expected);
    EXPECT_EQ(listed(paying({c.asset_id, a.asset_id, b.asset_id})), expected);
    EXPECT_EQ(listed(paying({b.asset_id, c.asset_id, a.asset_id})), expected);
    // A confidential output adds nothing.
    EXPECT_TRUE(listed(paying({std::nullopt, std::nullopt})).empty());
    // Nor does a wallet that is not open.
    EXPECT_TRUE(m.jade_asset_info(DbId{7}, paying({a.asset_id})).empty());
}

TEST_F(JadeLiquidWork, LeavesOutFlaggedUnissuedForeignAndUnfetchedRecords) {
    // Apart from its flag this record is as good as the one listed in the test above, so the flag
    // alone must keep it out. The same holds for the malicious one.
    auto delisted = a;
    delisted.flags.delisted = true;
    auto malicious = b;
    malicious.flags.malicious = true;
    auto without_issuance = build::asset_meta(build::asset(0x44), "Plain", "PLN", 0);
    // A record held under an id its contract and prevout do not give.
    auto foreign = c;
    // The contract and prevout stay those of the third asset, so the lookup under the new id finds
    // a record whose issuance does not lead to that id.
    foreign.asset_id = build::asset(0x66);
    // Paid by an output but absent from the registry below, which makes it the one asset that
    // could prompt a fetch.
    const auto unfetched = build::asset(0x77);
    build::registry(m, Network::Testnet, {delisted, malicious, without_issuance, foreign},
                    "https://registry.example.invalid");
    EXPECT_TRUE(
        listed(paying({a.asset_id, b.asset_id, build::asset(0x44), foreign.asset_id, unfetched}))
            .empty());
    // Nothing was asked of the registry for it.
    EXPECT_FALSE(m.registries.networks.at(Network::Testnet).registry.next_request());
}

TEST_F(JadeLiquidWork, ARealRecordOfTheRegistryIsSentAsItIs) {
    std::ifstream file(std::string(VELMARIN_VECTORS_DIR) +
                       "/asset_registry_db/02/"
                       "02f22f8d9c76ab41661a2729e4752e2c5d1a263012141b86ea98af5472df5189.json");
    std::stringstream text;
    text << file.rdbuf();
    const auto record = nlohmann::json::parse(text.str());
    // The parsed record keeps its object keys sorted, so dump writes the contract in sorted key
    // order, whatever order the file has.
    auto contract = codec::json::read<codec::json::OrderedValue>(record.at("contract").dump());
    ASSERT_TRUE(contract);
    const auto asset = elements::AssetId::parse(record.at("asset_id").get<std::string>()).value();
    const bitcoin::OutPoint prevout{
        bitcoin::Txid::parse(record.at("issuance_prevout").at("txid").get<std::string>()).value(),
        record.at("issuance_prevout").at("vout").get<std::uint32_t>()};
    // Asserted first, so that an empty list further down cannot be blamed on a record whose id
    // does not match its own contract and prevout.
    ASSERT_TRUE(ar::verify_issuance(asset, *contract, prevout));

    auto meta = build::asset_meta(asset, "Decentralized Pix", "DePix", 8);
    // The builder's record has no issuance, as the test above relies on, and without one the asset
    // would be left out.
    meta.issuance = ar::Issuance{*contract, prevout};
    build::registry(m, Network::Testnet, {meta});
    const auto list = m.jade_asset_info(DbId{1}, paying({asset}));
    // Stops the test before list[0] is read from an empty list.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].asset_id, asset.to_string());
    EXPECT_EQ(list[0].issuance_prevout.txid, prevout.txid.to_string());
    EXPECT_EQ(list[0].issuance_prevout.vout, prevout.vout);
}

TEST_F(JadeLiquidWork, TheWorkCarriesThePsetItsSecretsAndTheAssetList) {
    build::registry(m, Network::Testnet, {a});
    velmarin_wallet::zorv_mng::PsetSecrets secrets;
    // The gaps are at opposite places in the two lists and the amounts differ, 5 and 4, so swapped
    // lists or dropped empty entries would show. The PSET itself has no inputs, yet both input
    // entries must come through.
    secrets.inputs = {build::output_secrets(a.asset_id, 5, 1), std::nullopt};
    secrets.outputs = {std::nullopt, build::output_secrets(a.asset_id, 4, 2)};
    const auto pset = paying({a.asset_id, std::nullopt});
    bool replied = false;
    auto work =
        m.jade_liquid_work(DbId{1}, pset, secrets, true,
                           [&](Model&, Effects&, jade_sign::PsetResult) { replied = true; });
    // Refers into work, and std::get throws if the work is of another kind.
    const auto& sign = std::get<jade_sign::Work::SignPset>(work.kind);
    EXPECT_EQ(sign.pset, pset);
    EXPECT_EQ(sign.input_secrets, secrets.inputs);
    EXPECT_EQ(sign.output_secrets, secrets.outputs);
    EXPECT_EQ(ids(sign.asset_info), std::vector<std::string>{a.asset_id.to_string()});
    EXPECT_FALSE(sign.job);
    EXPECT_TRUE(sign.swap);
    EXPECT_FALSE(replied);
}

}  // namespace
}  // namespace velmarin_desktop::model
