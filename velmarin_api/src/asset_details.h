// "AssetDetails": one asset's identity, its supply on the chain and a summary of its chart, for
// the asset's details page.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/record.h"
#include "velmarin_api/src/chain_values.h"
#include "velmarin_api/src/ticker.h"
#include "velmarin_types/src/asset_precision.h"

namespace velmarin_api {

struct AssetDetailsRequest {
    AssetId asset_id;
    friend bool operator==(const AssetDetailsRequest&, const AssetDetailsRequest&) = default;
};

// The pointer is unnamed and never read; only its type selects the record. std::same_as stops a
// pointer that merely converts to this type from matching.
template <std::same_as<AssetDetailsRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<AssetDetailsRequest>(
        "AssetDetailsRequest", codec::json::field("asset_id", &AssetDetailsRequest::asset_id));
}

// The asset's supply, in its base units.
struct AssetStats {
    // Both totals are signed and start at 0, so a default AssetStats cannot be told from an asset
    // with nothing issued or burned.
    std::int64_t issued_amount = 0;
    std::int64_t burned_amount = 0;
    // Unset means that no figure was given, which differs from a known amount of 0.
    std::optional<std::int64_t> offline_amount;
    // Some issuances were blinded, so the real supply may be higher than `issued_amount`.
    bool has_blinded_issuances = false;
    friend bool operator==(const AssetStats&, const AssetStats&) = default;
};

template <std::same_as<AssetStats> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using S = AssetStats;
    // The strings are the keys of the message, so a member can be renamed freely, but changing a
    // string changes the format.
    return codec::json::record<S>("AssetStats", field("issued_amount", &S::issued_amount),
                                  field("burned_amount", &S::burned_amount),
                                  field("offline_amount", &S::offline_amount),
                                  field("has_blinded_issuances", &S::has_blinded_issuances));
}

// The default comparison is exact on doubles: values that differ by a rounding step are unequal,
// and a NaN is unequal even to itself.
struct ChartStats {
    double low = 0;
    double high = 0;
    double last = 0;
    friend bool operator==(const ChartStats&, const ChartStats&) = default;
};

template <std::same_as<ChartStats> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<ChartStats>("ChartStats", field("low", &ChartStats::low),
                                           field("high", &ChartStats::high),
                                           field("last", &ChartStats::last));
}

// Unlike an `Asset` of the asset list, the icon URL and the domain are required here.
struct AssetDetailsResponse {
    AssetId asset_id;
    std::string name;
    Ticker ticker;
    velmarin_types::asset_precision::AssetPrecision precision;
    // A plain string cannot express a missing value, though it can still be empty; the same holds
    // for the domain.
    std::string icon_url;
    std::string domain;
    std::optional<std::string> domain_agent;
    // Unset says that there are no supply figures, while a present AssetStats full of zeros says
    // that they are zero.
    std::optional<AssetStats> chain_stats;
    std::optional<std::string> chart_url;
    // Independent of `chart_url` as far as the type goes, so test each before use; the three
    // prices come together or not at all.
    std::optional<ChartStats> chart_stats;
    friend bool operator==(const AssetDetailsResponse&, const AssetDetailsResponse&) = default;
};

template <std::same_as<AssetDetailsResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = AssetDetailsResponse;
    // A new member must be added here too: without an entry it has no JSON key, yet operator==
    // would still compare it.
    return codec::json::record<R>(
        "AssetDetailsResponse", field("asset_id", &R::asset_id), field("name", &R::name),
        field("ticker", &R::ticker), field("precision", &R::precision),
        field("icon_url", &R::icon_url), field("domain", &R::domain),
        field("domain_agent", &R::domain_agent), field("chain_stats", &R::chain_stats),
        field("chart_url", &R::chart_url), field("chart_stats", &R::chart_stats));
}

}  // namespace velmarin_api
