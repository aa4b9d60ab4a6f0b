// Asset price feeds, portfolio prices and currency conversion rates.
#pragma once

#include <concepts>
#include <map>
#include <optional>
#include <string>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/record.h"
#include "velmarin_api/src/chain_values.h"

namespace velmarin_api {

// A dealer's two-sided price. Written inside "PriceUpdateBroadcast", read inside "PriceUpdate".
struct PricePair {
    double bid = 0;
    double ask = 0;
    friend bool operator==(const PricePair&, const PricePair&) = default;
};

template <std::same_as<PricePair> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<PricePair>("PricePair", field("bid", &PricePair::bid),
                                          field("ask", &PricePair::ask));
}

// ---- requests (written only)

struct PriceUpdateBroadcastRequest {
    AssetId asset;
    PricePair price;
    friend bool operator==(const PriceUpdateBroadcastRequest&,
                           const PriceUpdateBroadcastRequest&) = default;
};

template <std::same_as<PriceUpdateBroadcastRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = PriceUpdateBroadcastRequest;
    return codec::json::record<R>("PriceUpdateBroadcastRequest", field("asset", &R::asset),
                                  field("price", &R::price));
}

struct PriceUpdateSubscribeRequest {
    AssetId asset;
    friend bool operator==(const PriceUpdateSubscribeRequest&,
                           const PriceUpdateSubscribeRequest&) = default;
};

template <std::same_as<PriceUpdateSubscribeRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<PriceUpdateSubscribeRequest>(
        "PriceUpdateSubscribeRequest",
        codec::json::field("asset", &PriceUpdateSubscribeRequest::asset));
}

// Returns the asset's prices and subscribes to them.
struct LoadPricesRequest {
    AssetId asset;
    friend bool operator==(const LoadPricesRequest&, const LoadPricesRequest&) = default;
};

template <std::same_as<LoadPricesRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<LoadPricesRequest>(
        "LoadPricesRequest", codec::json::field("asset", &LoadPricesRequest::asset));
}

struct CancelPricesRequest {
    AssetId asset;
    friend bool operator==(const CancelPricesRequest&, const CancelPricesRequest&) = default;
};

template <std::same_as<CancelPricesRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<CancelPricesRequest>(
        "CancelPricesRequest", codec::json::field("asset", &CancelPricesRequest::asset));
}

// ---- results and notifications (read only)

struct PriceUpdateNotification {
    AssetId asset;
    PricePair price;
    friend bool operator==(const PriceUpdateNotification&,
                           const PriceUpdateNotification&) = default;
};

template <std::same_as<PriceUpdateNotification> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using N = PriceUpdateNotification;
    return codec::json::record<N>("PriceUpdateNotification", field("asset", &N::asset),
                                  field("price", &N::price));
}

// Result of "LoadPrices" and the "UpdatePrices" notification.
struct LoadPricesResponse {
    AssetId asset;
    std::optional<double> ind;   // the indicative price
    std::optional<double> last;  // the last price
    friend bool operator==(const LoadPricesResponse&, const LoadPricesResponse&) = default;
};

template <std::same_as<LoadPricesResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = LoadPricesResponse;
    return codec::json::record<R>("LoadPricesResponse", field("asset", &R::asset),
                                  field("ind", &R::ind), field("last", &R::last));
}

// The US-dollar value of one whole unit of each asset (not of a base unit). An asset named twice
// keeps its later price.
struct PortfolioPricesResponse {
    std::map<AssetId, double> prices_usd;
    friend bool operator==(const PortfolioPricesResponse&,
                           const PortfolioPricesResponse&) = default;
};

template <std::same_as<PortfolioPricesResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<PortfolioPricesResponse>(
        "PortfolioPricesResponse",
        codec::json::field("prices_usd", &PortfolioPricesResponse::prices_usd));
}

// How many units of each fiat currency one US dollar is worth, keyed by currency code. A code
// named twice keeps its later rate.
struct ConversionRatesResponse {
    std::map<std::string, double> usd_conversion_rates;
    friend bool operator==(const ConversionRatesResponse&,
                           const ConversionRatesResponse&) = default;
};

template <std::same_as<ConversionRatesResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<ConversionRatesResponse>(
        "ConversionRatesResponse",
        codec::json::field("usd_conversion_rates", &ConversionRatesResponse::usd_conversion_rates));
}

}  // namespace velmarin_api
