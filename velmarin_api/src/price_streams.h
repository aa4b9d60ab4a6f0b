// Dealer price streams, market data and swap prices: the price of swapping an asset against
// bitcoin as it changes, an asset's price chart, and the prices of past swaps.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/src/secret.h"
#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/record.h"
#include "velmarin_api/src/chain_values.h"
#include "velmarin_api/src/chart_point.h"
#include "velmarin_api/src/order_book.h"

namespace velmarin_api {

// ---- requests (written only; every key is written, absent values as null)

// A dealer's offers for `asset`.
struct BroadcastPriceStreamRequest {
    AssetId asset;
    std::vector<PriceOffer> list;
    bool balancing = false;  // passed on as the dealer sets it
};

template <std::same_as<BroadcastPriceStreamRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = BroadcastPriceStreamRequest;
    return codec::json::record<R>("BroadcastPriceStreamRequest", field("asset", &R::asset),
                                  field("list", &R::list), field("balancing", &R::balancing));
}

// The price for swapping `asset` against bitcoin; the client fixes the amount of one side.
struct SubscribePriceStreamRequest {
    std::optional<std::string> subscribe_id;
    AssetId asset;
    bool send_bitcoins = false;  // the client sends bitcoin and receives the asset
    std::optional<std::int64_t> send_amount;
    std::optional<std::int64_t> recv_amount;
};

template <std::same_as<SubscribePriceStreamRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = SubscribePriceStreamRequest;
    return codec::json::record<R>(
        "SubscribePriceStreamRequest", field("subscribe_id", &R::subscribe_id),
        field("asset", &R::asset), field("send_bitcoins", &R::send_bitcoins),
        field("send_amount", &R::send_amount), field("recv_amount", &R::recv_amount));
}

struct UnsubscribePriceStreamRequest {
    std::optional<std::string> subscribe_id;
};

template <std::same_as<UnsubscribePriceStreamRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<UnsubscribePriceStreamRequest>(
        "UnsubscribePriceStreamRequest",
        codec::json::field("subscribe_id", &UnsubscribePriceStreamRequest::subscribe_id));
}

struct MarketDataSubscribeRequest {
    AssetId asset;
};

template <std::same_as<MarketDataSubscribeRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<MarketDataSubscribeRequest>(
        "MarketDataSubscribeRequest",
        codec::json::field("asset", &MarketDataSubscribeRequest::asset));
}

struct MarketDataUnsubscribeRequest {
    AssetId asset;
};

template <std::same_as<MarketDataUnsubscribeRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<MarketDataUnsubscribeRequest>(
        "MarketDataUnsubscribeRequest",
        codec::json::field("asset", &MarketDataUnsubscribeRequest::asset));
}

// The token that the server expects with "SwapPrices" is a credential, so it is held as a secret.
struct SwapPricesRequest {
    base::Secret<std::string> token;
};

template <std::same_as<SwapPricesRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<SwapPricesRequest>(
        "SwapPricesRequest", codec::json::field("token", &SwapPricesRequest::token));
}

// ---- results and notifications (read only)

// The current quote of a price stream: the result of "SubscribePriceStream" and every
// "UpdatePriceStream" after it. Without a quote, `error_msg` holds the server's reason.
struct SubscribePriceStreamResponse {
    std::optional<std::string> subscribe_id;
    AssetId asset;
    bool send_bitcoins = false;
    std::optional<std::int64_t> send_amount;
    std::optional<std::int64_t> recv_amount;
    std::optional<std::int64_t> fixed_fee;
    std::optional<double> price;
    std::optional<std::string> error_msg;
    friend bool operator==(const SubscribePriceStreamResponse&,
                           const SubscribePriceStreamResponse&) = default;
};

template <std::same_as<SubscribePriceStreamResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = SubscribePriceStreamResponse;
    return codec::json::record<R>(
        "SubscribePriceStreamResponse", field("subscribe_id", &R::subscribe_id),
        field("asset", &R::asset), field("send_bitcoins", &R::send_bitcoins),
        field("send_amount", &R::send_amount), field("recv_amount", &R::recv_amount),
        field("fixed_fee", &R::fixed_fee), field("price", &R::price),
        field("error_msg", &R::error_msg));
}

// An asset's chart, in the order the server sent its candles.
struct MarketDataSubscribeResponse {
    AssetId asset;
    std::vector<ChartPoint> data;
    friend bool operator==(const MarketDataSubscribeResponse&,
                           const MarketDataSubscribeResponse&) = default;
};

template <std::same_as<MarketDataSubscribeResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<MarketDataSubscribeResponse>(
        "MarketDataSubscribeResponse", field("asset", &MarketDataSubscribeResponse::asset),
        field("data", &MarketDataSubscribeResponse::data));
}

// One new or changed candle.
struct MarketDataUpdateNotification {
    AssetId asset;
    ChartPoint update;
    friend bool operator==(const MarketDataUpdateNotification&,
                           const MarketDataUpdateNotification&) = default;
};

template <std::same_as<MarketDataUpdateNotification> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<MarketDataUpdateNotification>(
        "MarketDataUpdateNotification", field("asset", &MarketDataUpdateNotification::asset),
        field("update", &MarketDataUpdateNotification::update));
}

// The price of one swap; unlike the quote of a stream, it always has one.
struct SwapPrice {
    AssetId asset_id;
    Txid txid;
    double price = 0;
    friend bool operator==(const SwapPrice&, const SwapPrice&) = default;
};

template <std::same_as<SwapPrice> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<SwapPrice>("SwapPrice", field("asset_id", &SwapPrice::asset_id),
                                          field("txid", &SwapPrice::txid),
                                          field("price", &SwapPrice::price));
}

struct SwapPricesResponse {
    std::vector<SwapPrice> swap_prices;
    friend bool operator==(const SwapPricesResponse&, const SwapPricesResponse&) = default;
};

template <std::same_as<SwapPricesResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<SwapPricesResponse>(
        "SwapPricesResponse", codec::json::field("swap_prices", &SwapPricesResponse::swap_prices));
}

struct NewSwapPriceNotification {
    SwapPrice swap_price;
    friend bool operator==(const NewSwapPriceNotification&,
                           const NewSwapPriceNotification&) = default;
};

template <std::same_as<NewSwapPriceNotification> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<NewSwapPriceNotification>(
        "NewSwapPriceNotification",
        codec::json::field("swap_price", &NewSwapPriceNotification::swap_price));
}

}  // namespace velmarin_api
