// The client's trade history and the price charts of the markets.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/enumeration.h"
#include "platform/codec/src/json/record.h"
#include "velmarin_api/src/chain_values.h"
#include "velmarin_api/src/chart_point.h"
#include "velmarin_api/src/mkt/market.h"
#include "velmarin_types/src/normal_float.h"
#include "velmarin_types/src/timestamp_ms.h"

namespace velmarin_api::mkt {

// The state of a trade in the history: in the mempool, confirmed, or one of the ways in which it
// did not happen. PascalCase on the wire, unlike the market's method names.
enum class HistStatus {
    Mempool,
    Confirmed,
    TxConflict,
    TxNotFound,
    Elapsed,
    Cancelled,
    UtxoInvalidated,
    Replaced,
};
template <std::same_as<HistStatus> Self>
constexpr auto json_enum(const Self*) {
    return codec::json::enumeration<HistStatus>(
        "HistStatus", {"Mempool", "Confirmed", "TxConflict", "TxNotFound", "Elapsed", "Cancelled",
                       "UtxoInvalidated", "Replaced"});
}

// "Mempool", "Confirmed", ...
std::string_view to_string(HistStatus status);

// One entry of the trade history. Read only.
struct HistoryOrder {
    HistId id;
    OrdId order_id;
    std::optional<std::string> client_order_id;
    AssetPair asset_pair;
    TradeDir trade_dir = TradeDir::Sell;
    std::uint64_t base_amount = 0;
    std::uint64_t quote_amount = 0;
    velmarin_types::normal_float::NormalFloat price;
    std::optional<Txid> txid;  // of the swap, once there is one
    HistStatus status = HistStatus::Mempool;
    friend bool operator==(const HistoryOrder&, const HistoryOrder&) = default;
};
template <std::same_as<HistoryOrder> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = HistoryOrder;
    return codec::json::record<R>(
        "HistoryOrder", field("id", &R::id), field("order_id", &R::order_id),
        field("client_order_id", &R::client_order_id), field("asset_pair", &R::asset_pair),
        field("trade_dir", &R::trade_dir), field("base_amount", &R::base_amount),
        field("quote_amount", &R::quote_amount), field("price", &R::price), field("txid", &R::txid),
        field("status", &R::status));
}

// "load_history": a window of the history, paged; every limit may be left out (null).
struct LoadHistoryRequest {
    std::optional<velmarin_types::timestamp_ms::TimestampMs> start_time;
    std::optional<velmarin_types::timestamp_ms::TimestampMs> end_time;
    std::optional<std::uint64_t> skip;   // entries to skip
    std::optional<std::uint64_t> count;  // entries wanted
};
template <std::same_as<LoadHistoryRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = LoadHistoryRequest;
    return codec::json::record<R>("LoadHistoryRequest", field("start_time", &R::start_time),
                                  field("end_time", &R::end_time), field("skip", &R::skip),
                                  field("count", &R::count));
}

struct LoadHistoryResponse {
    std::vector<HistoryOrder> list;
    std::uint64_t total = 0;  // of the whole history, for paging
    friend bool operator==(const LoadHistoryResponse&, const LoadHistoryResponse&) = default;
};
template <std::same_as<LoadHistoryResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<LoadHistoryResponse>("LoadHistoryResponse",
                                                    field("list", &LoadHistoryResponse::list),
                                                    field("total", &LoadHistoryResponse::total));
}

// "history_updated": an entry added (`is_new`) or changed.
struct HistoryUpdatedNotif {
    HistoryOrder order;
    bool is_new = false;
    friend bool operator==(const HistoryUpdatedNotif&, const HistoryUpdatedNotif&) = default;
};
template <std::same_as<HistoryUpdatedNotif> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<HistoryUpdatedNotif>("HistoryUpdatedNotif",
                                                    field("order", &HistoryUpdatedNotif::order),
                                                    field("is_new", &HistoryUpdatedNotif::is_new));
}

// "chart_sub" and "chart_unsub": start or stop following one market's price chart.
struct ChartSubRequest {
    AssetPair asset_pair;
};
template <std::same_as<ChartSubRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<ChartSubRequest>("ChartSubRequest",
                                                field("asset_pair", &ChartSubRequest::asset_pair));
}

// The chart's candles as they are now.
struct ChartSubResponse {
    std::vector<ChartPoint> data;
    friend bool operator==(const ChartSubResponse&, const ChartSubResponse&) = default;
};
template <std::same_as<ChartSubResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<ChartSubResponse>("ChartSubResponse",
                                                 field("data", &ChartSubResponse::data));
}

struct ChartUnsubRequest {
    AssetPair asset_pair;
};
template <std::same_as<ChartUnsubRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<ChartUnsubRequest>(
        "ChartUnsubRequest", field("asset_pair", &ChartUnsubRequest::asset_pair));
}

struct ChartUnsubResponse {
    friend bool operator==(const ChartUnsubResponse&, const ChartUnsubResponse&) = default;
};
template <std::same_as<ChartUnsubResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<ChartUnsubResponse>("ChartUnsubResponse");
}

// "chart_update": one new or changed candle of a followed chart.
struct ChartUpdateNotif {
    AssetPair asset_pair;
    ChartPoint update;
    friend bool operator==(const ChartUpdateNotif&, const ChartUpdateNotif&) = default;
};
template <std::same_as<ChartUpdateNotif> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<ChartUpdateNotif>("ChartUpdateNotif",
                                                 field("asset_pair", &ChartUpdateNotif::asset_pair),
                                                 field("update", &ChartUpdateNotif::update));
}

}  // namespace velmarin_api::mkt
