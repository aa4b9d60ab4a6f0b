// The built-in asset records and icons.
#include "velmarin_wallet/src/embedded_assets.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/codec/src/json/codec.h"
#include "velmarin_wallet/src/asset_registry/registry.h"
#include "velmarin_wallet/src/asset_registry/verify.h"

namespace velmarin_wallet::embedded_assets {
namespace {

using asset_registry::AssetId;
using asset_registry::IconHash;
using network::Network;

// Unwraps the parse result at once, so the text must be a valid asset id.
AssetId id_of(std::string_view hex) {
    return AssetId::parse(hex).value();
}

TEST(EmbeddedAssets, MainnetHoldsTheVerifiedVectorRecordsButTheLookAlike) {
    const auto snapshot = embedded_assets::snapshot(Network::Mainnet);
    EXPECT_EQ(snapshot.assets.size(), 19u);
    EXPECT_TRUE(snapshot.missing.empty());
    // Looked up by id because the count of 19 alone would still pass if the look-alike had taken
    // another record's place.
    EXPECT_FALSE(snapshot.assets.contains(
        id_of("a6027bba1721182eb6c422b028ec805ad113ffcd1288b680d7a5882d0736a002")));
    const auto& usdt = snapshot.assets.at(network::parameters(Network::Mainnet).usdt_asset);
    EXPECT_EQ(usdt.ticker, "USDt");
    EXPECT_EQ(usdt.domain, "tether.to");
    EXPECT_EQ(usdt.precision.value(), 8);
    std::set<asset_registry::Time> fetched;
    for (const auto& [id, meta] : snapshot.assets) {
        // Has to stop the test here, since the next check dereferences issuance.
        ASSERT_TRUE(meta.issuance.has_value());
        // Each record is verified again against its own issuance data, so changing a built-in
        // record without matching data fails here.
        EXPECT_TRUE(asset_registry::verify_stored(id, meta, *meta.issuance).has_value())
            << id.to_string();
        EXPECT_EQ(meta.flags, asset_registry::Flags{});
        EXPECT_EQ(meta.last_modified, "Tue, 01 Dec 2026 00:00:00 GMT");
        fetched.insert(meta.fetched_at);
    }
    // One fixed time, never the build's clock.
    EXPECT_EQ(fetched, (std::set{asset_registry::Time(std::chrono::seconds(1796083200))}));
}

TEST(EmbeddedAssets, IconsAreExactlyThoseTheRecordsName) {
    const auto hashes = icon_hashes();
    EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
    std::set<IconHash> named;
    for (const auto& [id, meta] : snapshot(Network::Mainnet).assets) {
        if (meta.icon) named.insert(*meta.icon);
    }
    // Works in both directions: an icon that no record names fails, and so does a named icon that
    // isn't listed. The sets ignore order, which is why sorting is checked separately.
    EXPECT_EQ(std::set<IconHash>(hashes.begin(), hashes.end()), named);
    EXPECT_EQ(hashes.size(), 9u);
    for (const auto& hash : hashes) {
        const auto bytes = icon(hash);
        ASSERT_TRUE(bytes.has_value());
        // An icon's key is the hash of its bytes, so replacing an image also means changing the
        // hash in the records that name it.
        EXPECT_EQ(IconHash::of(*bytes), hash);
        // PNG files, as the service serves them.
        ASSERT_GT(bytes->size(), 8u);
        EXPECT_EQ((*bytes)[1], 'P');
    }
    EXPECT_FALSE(icon(IconHash{}).has_value());
}

TEST(EmbeddedAssets, TestnetIsEmptyAndRegtestHasItsFourAssets) {
    EXPECT_EQ(snapshot(Network::Testnet), asset_registry::Snapshot{});
    const auto regtest = snapshot(Network::Regtest);
    ASSERT_EQ(regtest.assets.size(), 4u);
    std::set<std::string> tickers;
    for (const auto& [id, meta] : regtest.assets) {
        // A missing ticker becomes an empty string, which then fails the comparison of the names.
        tickers.insert(meta.ticker.value_or(""));
        EXPECT_FALSE(meta.issuance || meta.icon || meta.last_modified);
        EXPECT_EQ(meta.fetched_at, asset_registry::Time{});
        // TEST is indivisible, with no decimal places; the other three use eight.
        EXPECT_EQ(meta.precision.value(), meta.ticker == "TEST" ? 0 : 8);
    }
    EXPECT_EQ(tickers, (std::set<std::string>{"DePix", "EURx", "TEST", "USDt"}));
    EXPECT_EQ(regtest.assets.at(network::parameters(Network::Regtest).usdt_asset).ticker, "USDt");
    // Without issuance they never survive a restore, and are seeded again.
    auto registry = asset_registry::Registry::offline({});
    EXPECT_TRUE(registry.restore(regtest, {}).empty());
    EXPECT_TRUE(registry.assets().empty());
}

}  // namespace
}  // namespace velmarin_wallet::embedded_assets
