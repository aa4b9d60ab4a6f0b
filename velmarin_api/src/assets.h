// The server's assets and their market kinds: "Assets", "AmpAssets" and the "NewAsset"
// notification.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codec/src/json/any_value.h"
#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/enumeration.h"
#include "platform/codec/src/json/record.h"
#include "velmarin_api/src/chain_values.h"
#include "velmarin_api/src/ticker.h"
#include "velmarin_types/src/asset_precision.h"

namespace velmarin_api {

// The kind of market an asset trades in. Read only; an unknown name fails, since a market kind
// that the client cannot tell apart must not be shown as another one.
enum class MarketType { Stablecoin, Amp, Token };

template <std::same_as<MarketType> Self>
constexpr auto json_enum(const Self*) {
    return codec::json::enumeration<MarketType>("MarketType", {"Stablecoin", "Amp", "Token"});
}

// "Stablecoin", "Amp", "Token".
std::string_view to_string(MarketType type);

// The optional parameter of "Assets" and "AmpAssets". Each flag unset is written as null, and a
// parameter with no flag set is still a different request from no parameter at all.
struct AssetsRequestParam {
    std::optional<bool> embedded_icons;
    std::optional<bool> all_assets;
    std::optional<bool> amp_asset_restrictions;
    friend bool operator==(const AssetsRequestParam&, const AssetsRequestParam&) = default;
};

template <std::same_as<AssetsRequestParam> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using P = AssetsRequestParam;
    return codec::json::record<P>("AssetsRequestParam", field("embedded_icons", &P::embedded_icons),
                                  field("all_assets", &P::all_assets),
                                  field("amp_asset_restrictions", &P::amp_asset_restrictions));
}

// The outpoint spent by an asset's issuance.
struct IssuancePrevout {
    Txid txid;
    std::uint32_t vout = 0;
    friend bool operator==(const IssuancePrevout&, const IssuancePrevout&) = default;
};

template <std::same_as<IssuancePrevout> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<IssuancePrevout>("IssuancePrevout",
                                                field("txid", &IssuancePrevout::txid),
                                                field("vout", &IssuancePrevout::vout));
}

// Who may hold an AMP asset.
struct AmpAssetRestrictions {
    std::optional<std::vector<std::string>> allowed_countries;
    friend bool operator==(const AmpAssetRestrictions&, const AmpAssetRestrictions&) = default;
};

template <std::same_as<AmpAssetRestrictions> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<AmpAssetRestrictions>(
        "AmpAssetRestrictions",
        field("allowed_countries", &AmpAssetRestrictions::allowed_countries));
}

// One asset that the server knows.
struct Asset {
    AssetId asset_id;
    std::string name;
    Ticker ticker;
    std::optional<std::string> icon;
    velmarin_types::asset_precision::AssetPrecision precision;
    std::optional<std::string> icon_url;
    std::optional<bool> instant_swaps;
    std::optional<std::string> domain;
    std::optional<std::string> domain_agent;
    std::optional<std::string> domain_agent_link;
    std::optional<bool> always_show;
    std::optional<IssuancePrevout> issuance_prevout;
    std::optional<std::string> issuer_pubkey;
    // The issuance contract as received, whatever its shape; null reads as none.
    std::optional<nlohmann::json> contract;
    std::optional<MarketType> market_type;
    std::optional<double> server_fee;
    std::optional<AmpAssetRestrictions> amp_asset_restrictions;
    std::optional<bool> payjoin;
    friend bool operator==(const Asset&, const Asset&) = default;
};

template <std::same_as<Asset> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using A = Asset;
    return codec::json::record<A>(
        "Asset", field("asset_id", &A::asset_id), field("name", &A::name),
        field("ticker", &A::ticker), field("icon", &A::icon), field("precision", &A::precision),
        field("icon_url", &A::icon_url), field("instant_swaps", &A::instant_swaps),
        field("domain", &A::domain), field("domain_agent", &A::domain_agent),
        field("domain_agent_link", &A::domain_agent_link), field("always_show", &A::always_show),
        field("issuance_prevout", &A::issuance_prevout), field("issuer_pubkey", &A::issuer_pubkey),
        field("contract", &A::contract), field("market_type", &A::market_type),
        field("server_fee", &A::server_fee),
        field("amp_asset_restrictions", &A::amp_asset_restrictions), field("payjoin", &A::payjoin));
}

// Result of "Assets"; one bad asset fails the whole list.
struct AssetsResponse {
    std::vector<Asset> assets;
    friend bool operator==(const AssetsResponse&, const AssetsResponse&) = default;
};

template <std::same_as<AssetsResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<AssetsResponse>(
        "AssetsResponse", codec::json::field("assets", &AssetsResponse::assets));
}

// Result of "AmpAssets".
struct AmpAssetsResponse {
    std::vector<Asset> assets;
    friend bool operator==(const AmpAssetsResponse&, const AmpAssetsResponse&) = default;
};

template <std::same_as<AmpAssetsResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<AmpAssetsResponse>(
        "AmpAssetsResponse", codec::json::field("assets", &AmpAssetsResponse::assets));
}

// An asset that the server added after the list was fetched.
struct NewAssetNotification {
    Asset asset;
    friend bool operator==(const NewAssetNotification&, const NewAssetNotification&) = default;
};

template <std::same_as<NewAssetNotification> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<NewAssetNotification>(
        "NewAssetNotification", codec::json::field("asset", &NewAssetNotification::asset));
}

}  // namespace velmarin_api
