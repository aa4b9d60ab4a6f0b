/*
 * Serves the asset records and icons compiled into the program. Mainnet and testnet snapshots are
 * parsed again from embedded text on each request, while regtest's is assembled from constants.
 * Icons are indexed by hash on first use, and both icon functions share that one map. The
 * generated data is held to be well formed, so a bad hash or snapshot trips an assertion and
 * callers get no error to handle.
 */
#include "velmarin_wallet/src/embedded_assets.h"

#include <map>
#include <string_view>

#include "platform/base/src/assert.h"
#include "velmarin_wallet/src/embedded_assets_data.h"

namespace velmarin_wallet::embedded_assets {

namespace {

using asset_registry::AssetMeta;
using asset_registry::IconHash;

// The map is built on the first call, under the language's guarantee that a local static is
// initialised once even when threads race. It is allocated and never freed, so references to it
// stay usable while other statics are being destroyed at exit.
const std::map<IconHash, base::ByteSpan>& icon_bytes() {
    static const auto* const kIcons = [] {
        auto* icons = new std::map<IconHash, base::ByteSpan>;
        for (std::size_t i = 0; i < data::kIconCount; ++i) {
            const auto& entry = data::kIcons[i];
            auto hash = IconHash::from_hex(entry.hash);
            VM_ASSERT(hash.has_value(), "the embedded icon list is generated");
            // The span points at the embedded array and copies nothing. If two entries had the
            // same hash, emplace would keep the first one.
            icons->emplace(*hash, base::ByteSpan(reinterpret_cast<const std::uint8_t*>(entry.bytes),
                                                 entry.size));
        }
        return icons;
    }();
    return *kIcons;
}

// The explicit size sets the end of the text, so the parser does not depend on a terminating zero.
asset_registry::Snapshot read(const char* text, std::size_t size) {
    auto snapshot = asset_registry::read_snapshot(std::string_view(text, size));
    VM_ASSERT(snapshot.has_value(), "the embedded snapshot is generated");
    return std::move(*snapshot);
}

AssetMeta regtest_asset(const elements::AssetId& id, std::string name, std::string ticker,
                        std::uint8_t precision, std::string domain) {
    AssetMeta meta;
    meta.asset_id = id;
    meta.name = std::move(name);
    meta.ticker = std::move(ticker);
    // value() fails on a precision that try_from rejects, so only constants known to be in range
    // belong here; the table below uses 8 and 0.
    meta.precision = asset_registry::AssetPrecision::try_from(precision).value();
    meta.domain = std::move(domain);
    return meta;
}

// The regtest deployment's assets: USDt under the network's USDt id, the others under ids of
// our own. They have no issuance, so the cache never keeps them and they are seeded each start.
asset_registry::Snapshot regtest() {
    // A mistyped id stops at the assertion when the table is built, before any snapshot is
    // returned.
    auto id = [](std::string_view hex) {
        auto parsed = elements::AssetId::parse(hex);
        VM_ASSERT(parsed.has_value(), "const must be valid");
        return *parsed;
    };
    const AssetMeta assets[] = {
        regtest_asset(network::parameters(network::Network::Regtest).usdt_asset, "Tether USD",
                      "USDt", 8, "tether.to"),
        regtest_asset(id("5e1f0c0d8b7a6f4e3d2c1b0a99887766554433221100ffeeddccbbaa00000e01"),
                      "PEGx EUR", "EURx", 8, "pegx.io"),
        regtest_asset(id("5e1f0c0d8b7a6f4e3d2c1b0a99887766554433221100ffeeddccbbaa00000e02"),
                      "Decentralized Pix", "DePix", 8, "depix.info"),
        regtest_asset(id("5e1f0c0d8b7a6f4e3d2c1b0a99887766554433221100ffeeddccbbaa00000e03"),
                      "Regtest Test Asset", "TEST", 0, "regtest.invalid"),
    };
    asset_registry::Snapshot snapshot;
    // Records are keyed by asset id and emplace keeps the first of two equal keys, so a new row
    // needs an id of its own or it is silently dropped.
    for (const auto& meta : assets) snapshot.assets.emplace(meta.asset_id, meta);
    return snapshot;
}

}  // namespace

asset_registry::Snapshot snapshot(network::Network network) {
    // There is no default case, which lets the compiler warn when a network is added to the
    // enumeration without a branch here.
    switch (network) {
        case network::Network::Mainnet:
            return read(data::kMainnetSnapshot, data::kMainnetSnapshotSize);
        case network::Network::Testnet:
            return read(data::kTestnetSnapshot, data::kTestnetSnapshotSize);
        case network::Network::Regtest:
            break;
    }
    return regtest();
}

std::vector<IconHash> icon_hashes() {
    std::vector<IconHash> hashes;
    // The map iterates in key order, which is what gives callers the sorted list.
    for (const auto& [hash, bytes] : icon_bytes()) hashes.push_back(hash);
    return hashes;
}

std::optional<base::ByteSpan> icon(const IconHash& hash) {
    const auto& icons = icon_bytes();
    const auto found = icons.find(hash);
    if (found == icons.end()) return std::nullopt;
    return found->second;
}

}  // namespace velmarin_wallet::embedded_assets
