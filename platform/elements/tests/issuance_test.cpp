/*
 * Checks how issuance ids are derived, first against generated vectors and then through whole
 * transaction inputs. Both tests follow one chain: an outpoint and a contract hash give the
 * entropy, and the entropy gives the asset id and, with a confidential flag, the token id. The
 * second test uses the single-step functions as its reference for issued_ids, so it means little
 * unless the first one passes.
 */
#include "platform/elements/src/issuance.h"

#include <gtest/gtest.h>

#include "platform/elements/tests/fixture.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using vector_loader::fixed;
using vector_loader::load;

TEST(Issuance, GeneratedIdsMatch) {
    const auto vectors = load("liquid-generated/issuance.json");
    for (const auto& c : vectors["cases"]) {
        SCOPED_TRACE(c["id"].get<std::string>());
        const elements::OutPoint prevout{
            *elements::Txid::parse(c["prevout_txid_display"].get<std::string>()),
            c["prevout_vout"].get<std::uint32_t>()};
        const auto contract = fixed<elements::ContractHash>(c["contract_hash_raw"]);
        const auto entropy = elements::asset_entropy(prevout, contract);
        EXPECT_EQ(entropy, fixed<elements::AssetEntropy>(c["entropy_raw"]));
        const auto asset = elements::issued_asset_id(entropy);
        EXPECT_EQ(asset.to_string(), c["asset_id_display"].get<std::string>());
        // The raw form pins the byte order held in memory, which the display string compared above
        // cannot do alone.
        EXPECT_EQ(asset, fixed<elements::AssetId>(c["asset_id_raw"]));
        EXPECT_EQ(elements::reissuance_token_id(entropy, false).to_string(),
                  c["token_id_explicit_display"].get<std::string>());
        EXPECT_EQ(elements::reissuance_token_id(entropy, true).to_string(),
                  c["token_id_confidential_display"].get<std::string>());
    }
}

// A new issuance takes its entropy from the outpoint and the contract hash, and its token from
// the amount's form; a reissuance carries the entropy and makes no token.
TEST(Issuance, IdsOfAnInputsIssuance) {
    const auto tx = fixture::issuing_transaction();
    const auto& issuing = tx.inputs[0];
    // In a new issuance the input's entropy field holds the contract hash, so its bytes are
    // rewrapped as that type before they are hashed with the outpoint.
    const auto entropy = elements::asset_entropy(
        issuing.prevout, elements::ContractHash(issuing.issuance->entropy.bytes));
    const auto ids = elements::issued_ids(issuing);
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->entropy, entropy);
    EXPECT_EQ(ids->asset, elements::issued_asset_id(entropy));
    EXPECT_EQ(ids->token, elements::reissuance_token_id(entropy, /*confidential=*/true));

    const auto reissued = elements::issued_ids(tx.inputs[2]);
    ASSERT_TRUE(reissued);
    EXPECT_EQ(reissued->entropy.bytes, tx.inputs[2].issuance->entropy.bytes);
    EXPECT_EQ(reissued->asset, elements::issued_asset_id(reissued->entropy));
    EXPECT_FALSE(reissued->token);

    // The result is empty here, so a caller must test it before reading ids from it.
    EXPECT_FALSE(elements::issued_ids(tx.inputs[1]));
}

}  // namespace
