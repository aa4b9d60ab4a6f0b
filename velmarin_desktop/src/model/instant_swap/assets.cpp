#include "velmarin_desktop/src/model/instant_swap/assets.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_set>

#include "platform/base/src/saturating.h"
#include "velmarin_desktop/src/model/instant_swap/inputs.h"
#include "velmarin_wallet/src/amount.h"

namespace velmarin_desktop::model::instant_swap {

namespace {

using velmarin_api::MarketType;
using velmarin_api::mkt::MarketInfo;
using List = std::vector<const wallet::AssetInfo*>;

// Ordered by ticker bytes (a prefix first); two assets that share a ticker could then interleave
// ((A,X), (B,Y), (A,Z) gives A, B, A), so an asset is dropped wherever it repeats, not only next
// to itself. The first place of each asset is kept.
List sorted_once(List list) {
    std::ranges::stable_sort(list, {}, &wallet::AssetInfo::ticker);
    std::unordered_set<AssetId, AssetIdHash> seen;
    std::erase_if(
        list, [&](const wallet::AssetInfo* asset) { return !seen.insert(asset->asset_id).second; });
    return list;
}

void push_known(List& list, const KnownAssets& known, const AssetId& id) {
    if (const auto* asset = known.find(id)) list.push_back(asset);
}

}  // namespace

KnownAssets::KnownAssets(const wallet::Wallet& wallet) {
    by_id_.reserve(wallet.market_assets.size());
    // The first entry of an id wins, as a search from the front would find it.
    for (const auto& asset : wallet.market_assets) by_id_.emplace(asset.asset_id, &asset);
}

const wallet::AssetInfo* KnownAssets::find(const AssetId& id) const {
    const auto found = by_id_.find(id);
    return found == by_id_.end() ? nullptr : found->second;
}

std::uint8_t KnownAssets::precision(const std::optional<AssetId>& id) const {
    const auto* asset = id ? find(*id) : nullptr;
    return asset ? asset->precision : 8;
}

std::vector<const MarketInfo*> swap_markets(const wallet::Wallet& wallet) {
    std::vector<const MarketInfo*> out;
    if (!wallet.markets) return out;
    for (const auto& market : *wallet.markets) {
        if (market.type_ == MarketType::Stablecoin) out.push_back(&market);
    }
    return out;
}

const MarketInfo* find_market(const wallet::Wallet& wallet, const AssetId& a, const AssetId& b) {
    if (!wallet.markets) return nullptr;
    for (const auto& market : *wallet.markets) {
        if (market.type_ != MarketType::Stablecoin) continue;
        const auto& pair = market.asset_pair;
        if ((pair.base == a && pair.quote == b) || (pair.base == b && pair.quote == a)) {
            return &market;
        }
    }
    return nullptr;
}

List deliver_list(const wallet::Wallet& wallet, const KnownAssets& known) {
    List list;
    for (const auto* market : swap_markets(wallet)) {
        push_known(list, known, market->asset_pair.base);
        push_known(list, known, market->asset_pair.quote);
    }
    return sorted_once(std::move(list));
}

List receive_list(const wallet::Wallet& wallet, const KnownAssets& known, const AssetId& deliver) {
    List list;
    for (const auto* market : swap_markets(wallet)) {
        if (market->asset_pair.base == deliver) push_known(list, known, market->asset_pair.quote);
        if (market->asset_pair.quote == deliver) push_known(list, known, market->asset_pair.base);
    }
    return sorted_once(std::move(list));
}

bool contains(const List& list, const AssetId& id) {
    return std::ranges::any_of(list, [&](const auto* asset) { return asset->asset_id == id; });
}

std::string amount_text(std::uint64_t amount, std::uint8_t precision) {
    using velmarin_types::asset_precision::AssetPrecision;
    return velmarin_wallet::amount::format_amount(
        amount, AssetPrecision::try_from(std::min<std::uint8_t>(precision, AssetPrecision::kMax))
                    .value_or(AssetPrecision{}));
}

std::string fixed_text(double value, int decimals) {
    // The largest double has 309 digits before the point. std::to_chars, unlike printf and
    // streams, does not follow the locale the UI sets.
    std::array<char, 400> buffer;
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                   std::chars_format::fixed, decimals);
    return std::string(buffer.data(), end.ptr);
}

std::unordered_map<AssetId, std::uint64_t, AssetIdHash> swap_balances(
    const wallet::Wallet& wallet) {
    std::unordered_map<AssetId, std::uint64_t, AssetIdHash> sums;
    for (const auto& [kind, account] : wallet.accounts) {
        if (!swap_account(kind)) continue;
        for (const auto& coin : account.utxos) {
            base::add_saturating(sums[coin.unblinded.asset], coin.unblinded.value);
        }
    }
    return sums;
}

}  // namespace velmarin_desktop::model::instant_swap
