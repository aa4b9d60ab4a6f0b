// The names of the market API: the identifiers the server assigns, the asset pair that names a
// market, the trade direction and the side of a pair; and the market list with its
// notifications.
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/enumeration.h"
#include "platform/codec/src/json/record.h"
#include "platform/codec/src/json/wrapper.h"
#include "velmarin_api/src/assets.h"
#include "velmarin_api/src/chain_values.h"
#include "velmarin_types/src/normal_float.h"

namespace velmarin_api::mkt {

// The identifiers travel as bare unsigned numbers. The server assigns each one; the client only
// copies it into later requests.

// An order of the order book.
struct OrdId {
    std::uint64_t value = 0;
    friend constexpr auto operator<=>(const OrdId&, const OrdId&) = default;
};
template <std::same_as<OrdId> Self>
constexpr auto json_wrapper(const Self*) {
    return codec::json::wrapper<OrdId>("OrdId", &OrdId::value);
}

// A running quote subscription of the client.
struct QuoteSubId {
    std::uint64_t value = 0;
    friend constexpr auto operator<=>(const QuoteSubId&, const QuoteSubId&) = default;
};
template <std::same_as<QuoteSubId> Self>
constexpr auto json_wrapper(const Self*) {
    return codec::json::wrapper<QuoteSubId>("QuoteSubId", &QuoteSubId::value);
}

// One quote.
struct QuoteId {
    std::uint64_t value = 0;
    friend constexpr auto operator<=>(const QuoteId&, const QuoteId&) = default;
};
template <std::same_as<QuoteId> Self>
constexpr auto json_wrapper(const Self*) {
    return codec::json::wrapper<QuoteId>("QuoteId", &QuoteId::value);
}

// One entry of the trade history.
struct HistId {
    std::uint64_t value = 0;
    friend constexpr auto operator<=>(const HistId&, const HistId&) = default;
};
template <std::same_as<HistId> Self>
constexpr auto json_wrapper(const Self*) {
    return codec::json::wrapper<HistId>("HistId", &HistId::value);
}

// A market: the asset whose amount orders state and that is sold or bought, against the quote
// asset. Ordered by base, then quote, each by its stored bytes (not by its text, which shows them
// reversed), so pairs can key ordered maps.
struct AssetPair {
    AssetId base;
    AssetId quote;
    friend constexpr auto operator<=>(const AssetPair&, const AssetPair&) = default;
};
template <std::same_as<AssetPair> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<AssetPair>("AssetPair", field("base", &AssetPair::base),
                                          field("quote", &AssetPair::quote));
}

// Whether the base asset of the pair is sold or bought.
enum class TradeDir { Sell, Buy };
template <std::same_as<TradeDir> Self>
constexpr auto json_enum(const Self*) {
    return codec::json::enumeration<TradeDir>("TradeDir", {"Sell", "Buy"});
}

// One side of a pair: the asset in which an amount is given or a fee is charged.
enum class AssetType { Base, Quote };
template <std::same_as<AssetType> Self>
constexpr auto json_enum(const Self*) {
    return codec::json::enumeration<AssetType>("AssetType", {"Base", "Quote"});
}

// One market that the server offers.
struct MarketInfo {
    AssetPair asset_pair;
    AssetType fee_asset = AssetType::Base;
    MarketType type_ = MarketType::Stablecoin;
    friend bool operator==(const MarketInfo&, const MarketInfo&) = default;
};
template <std::same_as<MarketInfo> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<MarketInfo>("MarketInfo",
                                           field("asset_pair", &MarketInfo::asset_pair),
                                           field("fee_asset", &MarketInfo::fee_asset),
                                           field("type", &MarketInfo::type_).debug_as("type_"));
}

// "list_markets": no fields, written `{}`.
struct ListMarketsRequest {
    friend bool operator==(const ListMarketsRequest&, const ListMarketsRequest&) = default;
};
template <std::same_as<ListMarketsRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<ListMarketsRequest>("ListMarketsRequest");
}

struct ListMarketsResponse {
    std::vector<MarketInfo> markets;
    // Sent along with the list; required on the wire, and nothing here depends on it.
    std::vector<AssetId> token_quotes;
    friend bool operator==(const ListMarketsResponse&, const ListMarketsResponse&) = default;
};
template <std::same_as<ListMarketsResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<ListMarketsResponse>(
        "ListMarketsResponse", field("markets", &ListMarketsResponse::markets),
        field("token_quotes", &ListMarketsResponse::token_quotes));
}

// "market_added": a market that the server now offers.
struct MarketAddedNotif {
    MarketInfo market;
    friend bool operator==(const MarketAddedNotif&, const MarketAddedNotif&) = default;
};
template <std::same_as<MarketAddedNotif> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<MarketAddedNotif>("MarketAddedNotif",
                                                 field("market", &MarketAddedNotif::market));
}

// "market_removed": a market that the server no longer offers.
struct MarketRemovedNotif {
    AssetPair asset_pair;
    friend bool operator==(const MarketRemovedNotif&, const MarketRemovedNotif&) = default;
};
template <std::same_as<MarketRemovedNotif> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<MarketRemovedNotif>(
        "MarketRemovedNotif", field("asset_pair", &MarketRemovedNotif::asset_pair));
}

// "market_price": both prices of a market as they are now; either may be unknown.
struct MarketPriceNotif {
    AssetPair asset_pair;
    std::optional<velmarin_types::normal_float::NormalFloat> ind_price;
    std::optional<velmarin_types::normal_float::NormalFloat> last_price;
    friend bool operator==(const MarketPriceNotif&, const MarketPriceNotif&) = default;
};
template <std::same_as<MarketPriceNotif> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<MarketPriceNotif>(
        "MarketPriceNotif", field("asset_pair", &MarketPriceNotif::asset_pair),
        field("ind_price", &MarketPriceNotif::ind_price),
        field("last_price", &MarketPriceNotif::last_price));
}

}  // namespace velmarin_api::mkt
