// The assets the instant swap offers: those of the wallet's Stablecoin markets that the wallet
// knows, and what the wallet holds of them in its swap accounts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "velmarin_api/src/mkt/market.h"
#include "velmarin_desktop/src/model/wallet.h"

namespace velmarin_desktop::model::instant_swap {

using velmarin_api::mkt::AssetPair;
using AssetId = elements::AssetId;

// Asset ids are hashes: their first bytes hash them well enough.
struct AssetIdHash {
    std::size_t operator()(const AssetId& id) const {
        std::size_t h;
        std::memcpy(&h, id.bytes.data(), sizeof h);
        return h;
    }
};

// The wallet's known assets by id, for the lookups of one operation.
class KnownAssets {
public:
    explicit KnownAssets(const wallet::Wallet& wallet);
    const wallet::AssetInfo* find(const AssetId& id) const;
    // The asset's precision; 8 for an unknown or absent asset.
    std::uint8_t precision(const std::optional<AssetId>& id) const;

private:
    std::unordered_map<AssetId, const wallet::AssetInfo*, AssetIdHash> by_id_;
};

// The markets of the wallet's list that the swap offers (Stablecoin only), in list order; none
// before the server sent its list.
std::vector<const velmarin_api::mkt::MarketInfo*> swap_markets(const wallet::Wallet& wallet);
// The first swap market made of the two assets in either order.
const velmarin_api::mkt::MarketInfo* find_market(const wallet::Wallet& wallet, const AssetId& a,
                                                 const AssetId& b);

// The assets the user can deliver: the base, then the quote asset of each swap market, those the
// wallet knows, ordered by ticker (bytes; a prefix first), each asset once.
std::vector<const wallet::AssetInfo*> deliver_list(const wallet::Wallet& wallet,
                                                   const KnownAssets& known);
// What `deliver` can be swapped for, in the same order.
std::vector<const wallet::AssetInfo*> receive_list(const wallet::Wallet& wallet,
                                                   const KnownAssets& known,
                                                   const AssetId& deliver);
bool contains(const std::vector<const wallet::AssetInfo*>& list, const AssetId& id);

// `amount` base units at the precision of an asset (at most 8).
std::string amount_text(std::uint64_t amount, std::uint8_t precision);
// `value` with exactly `decimals` digits after the point: the exact value of the double rounded
// there, ties to even, without grouping, whatever the locale.
std::string fixed_text(double value, int decimals);

// What the swap accounts hold of every asset, in one pass over their coins, each sum saturating.
std::unordered_map<AssetId, std::uint64_t, AssetIdHash> swap_balances(const wallet::Wallet& wallet);

}  // namespace velmarin_desktop::model::instant_swap
