// The client's own orders and the public order book of a market: placing, editing and cancelling
// orders, looking one up, following a market's book, and the server's notices about both.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/record.h"
#include "platform/elements/src/transaction.h"
#include "velmarin_api/src/chain_values.h"
#include "velmarin_api/src/mkt/market.h"
#include "velmarin_api/src/mkt/outpoint.h"
#include "velmarin_api/src/mkt/secret_key.h"
#include "velmarin_api/src/utxo.h"
#include "velmarin_types/src/duration_ms.h"
#include "velmarin_types/src/hex_encoded.h"
#include "velmarin_types/src/normal_float.h"
#include "velmarin_types/src/timestamp_ms.h"

namespace velmarin_api::mkt {

using velmarin_types::duration_ms::DurationMs;
using velmarin_types::normal_float::NormalFloat;
using velmarin_types::timestamp_ms::TimestampMs;

// One of the client's own orders as the server holds it. Read only.
struct OwnOrder {
    OrdId order_id;
    TimestampMs created_at;
    std::optional<std::string> client_order_id;  // as given when the order was added
    AssetPair asset_pair;
    NormalFloat price;
    std::optional<NormalFloat> price_tracking;
    std::uint64_t orig_amount = 0;    // placed with, in the base asset
    std::uint64_t active_amount = 0;  // still to trade
    TradeDir trade_dir = TradeDir::Sell;
    std::optional<DurationMs> ttl;
    std::optional<std::string> private_id;
    bool online = false;
    LiquidAddress receive_address;
    std::optional<LiquidAddress> change_address;
    std::optional<std::vector<OutPoint>> offline_utxos;  // of an order added with "add_offline"
    friend bool operator==(const OwnOrder&, const OwnOrder&) = default;
};
template <std::same_as<OwnOrder> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = OwnOrder;
    return codec::json::record<R>(
        "OwnOrder", field("order_id", &R::order_id), field("created_at", &R::created_at),
        field("client_order_id", &R::client_order_id), field("asset_pair", &R::asset_pair),
        field("price", &R::price), field("price_tracking", &R::price_tracking),
        field("orig_amount", &R::orig_amount), field("active_amount", &R::active_amount),
        field("trade_dir", &R::trade_dir), field("ttl", &R::ttl),
        field("private_id", &R::private_id), field("online", &R::online),
        field("receive_address", &R::receive_address), field("change_address", &R::change_address),
        field("offline_utxos", &R::offline_utxos));
}

// One entry of a market's order book. Read only.
struct PublicOrder {
    OrdId order_id;
    AssetPair asset_pair;
    TradeDir trade_dir = TradeDir::Sell;
    std::uint64_t amount = 0;
    NormalFloat price;
    bool online = false;
    friend bool operator==(const PublicOrder&, const PublicOrder&) = default;
};
template <std::same_as<PublicOrder> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = PublicOrder;
    return codec::json::record<R>("PublicOrder", field("order_id", &R::order_id),
                                  field("asset_pair", &R::asset_pair),
                                  field("trade_dir", &R::trade_dir), field("amount", &R::amount),
                                  field("price", &R::price), field("online", &R::online));
}

// An order as the client adds it. The same fields make the journal's event of an added order,
// which the request's signature signs, so the request holds the event and writes its fields
// followed by "signature".
struct AddOrderEvent {
    AssetPair asset_pair;
    std::uint64_t base_amount = 0;
    std::optional<NormalFloat> price;
    std::optional<NormalFloat> price_tracking;
    std::optional<NormalFloat> min_price;
    std::optional<NormalFloat> max_price;
    TradeDir trade_dir = TradeDir::Sell;
    std::optional<DurationMs> ttl;
    LiquidAddress receive_address;
    LiquidAddress change_address;
    bool private_ = false;
    std::optional<std::string> client_order_id;
    friend bool operator==(const AddOrderEvent&, const AddOrderEvent&) = default;
};
template <std::same_as<AddOrderEvent> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = AddOrderEvent;
    return codec::json::record<R>(
        "AddOrder", field("asset_pair", &R::asset_pair), field("base_amount", &R::base_amount),
        field("price", &R::price), field("price_tracking", &R::price_tracking),
        field("min_price", &R::min_price), field("max_price", &R::max_price),
        field("trade_dir", &R::trade_dir), field("ttl", &R::ttl),
        field("receive_address", &R::receive_address), field("change_address", &R::change_address),
        field("private", &R::private_), field("client_order_id", &R::client_order_id));
}

// A change to one order: an absent value is left as it is. Also the journal's event of an edit.
struct EditOrderEvent {
    OrdId order_id;
    std::optional<std::uint64_t> base_amount;
    std::optional<NormalFloat> price;
    std::optional<NormalFloat> price_tracking;
    std::optional<NormalFloat> min_price;
    std::optional<NormalFloat> max_price;
    std::optional<LiquidAddress> receive_address;
    std::optional<LiquidAddress> change_address;
    friend bool operator==(const EditOrderEvent&, const EditOrderEvent&) = default;
};
template <std::same_as<EditOrderEvent> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = EditOrderEvent;
    return codec::json::record<R>(
        "EditOrder", field("order_id", &R::order_id), field("base_amount", &R::base_amount),
        field("price", &R::price), field("price_tracking", &R::price_tracking),
        field("min_price", &R::min_price), field("max_price", &R::max_price),
        field("receive_address", &R::receive_address), field("change_address", &R::change_address));
}

namespace detail {
// `{` the event's fields in declaration order, then "signature" `}`.
template <class Event>
void write_signed_event(codec::json::Writer& w, const Event& event,
                        const std::optional<std::string>& signature) {
    w.begin_object();
    std::apply(
        [&](const auto&... f) {
            ((w.key(f.key), codec::json::write_value(w, event.*(f.member))), ...);
        },
        codec::json::kRecordTable<Event>.fields);
    w.key("signature");
    codec::json::write_value(w, signature);
    w.end_object();
}
}  // namespace detail

// "add_order".
struct AddOrderRequest {
    AddOrderEvent order;
    std::optional<std::string> signature;  // of the event, when the client signs its journal
};
inline void write_json(codec::json::Writer& w, const AddOrderRequest& request) {
    detail::write_signed_event(w, request.order, request.signature);
}

// "edit_order": every key is written, unchanged values as null.
struct EditOrderRequest {
    EditOrderEvent edit;
    std::optional<std::string> signature;
};
inline void write_json(codec::json::Writer& w, const EditOrderRequest& request) {
    detail::write_signed_event(w, request.edit, request.signature);
}

// "add_offline": an order whose swap input is handed over in advance, signed, with the output
// it pays to and that output's blinding data.
struct AddOfflineRequest {
    AssetPair asset_pair;
    std::optional<velmarin_types::hex_encoded::HexEncoded<elements::Transaction>> funding_tx;
    bool private_ = false;
    std::optional<std::string> client_order_id;
    std::optional<DurationMs> ttl;
    Utxo input_utxo;
    // Each item as an array of its byte values, never as hexadecimal text.
    std::vector<base::Bytes> input_witness;
    LiquidAddress output_address;
    std::uint64_t output_amount = 0;
    AssetBlindingFactor output_asset_bf;
    ValueBlindingFactor output_value_bf;
    SecretKey output_ephemeral_sk;
};
template <std::same_as<AddOfflineRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = AddOfflineRequest;
    return codec::json::record<R>(
        "AddOfflineRequest", field("asset_pair", &R::asset_pair),
        field("funding_tx", &R::funding_tx), field("private", &R::private_),
        field("client_order_id", &R::client_order_id), field("ttl", &R::ttl),
        field("input_utxo", &R::input_utxo), field("input_witness", &R::input_witness),
        field("output_address", &R::output_address), field("output_amount", &R::output_amount),
        field("output_asset_bf", &R::output_asset_bf),
        field("output_value_bf", &R::output_value_bf),
        field("output_ephemeral_sk", &R::output_ephemeral_sk));
}

// Each answers with the order as the server now holds it.
struct AddOrderResponse {
    OwnOrder order;
    friend bool operator==(const AddOrderResponse&, const AddOrderResponse&) = default;
};
template <std::same_as<AddOrderResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<AddOrderResponse>("AddOrderResponse",
                                                 field("order", &AddOrderResponse::order));
}

struct EditOrderResponse {
    OwnOrder order;
    friend bool operator==(const EditOrderResponse&, const EditOrderResponse&) = default;
};
template <std::same_as<EditOrderResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<EditOrderResponse>("EditOrderResponse",
                                                  field("order", &EditOrderResponse::order));
}

struct AddOfflineResponse {
    OwnOrder order;
    friend bool operator==(const AddOfflineResponse&, const AddOfflineResponse&) = default;
};
template <std::same_as<AddOfflineResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<AddOfflineResponse>("AddOfflineResponse",
                                                   field("order", &AddOfflineResponse::order));
}

// "cancel_order".
struct CancelOrderRequest {
    OrdId order_id;
};
template <std::same_as<CancelOrderRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<CancelOrderRequest>(
        "CancelOrderRequest", field("order_id", &CancelOrderRequest::order_id));
}

struct CancelOrderResponse {
    friend bool operator==(const CancelOrderResponse&, const CancelOrderResponse&) = default;
};
template <std::same_as<CancelOrderResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<CancelOrderResponse>("CancelOrderResponse");
}

// "get_order": any order by its id; a private one needs its private id as well.
struct GetOrderRequest {
    OrdId order_id;
    std::optional<std::string> private_id;
};
template <std::same_as<GetOrderRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<GetOrderRequest>("GetOrderRequest",
                                                field("order_id", &GetOrderRequest::order_id),
                                                field("private_id", &GetOrderRequest::private_id));
}

struct GetOrderResponse {
    AssetPair asset_pair;
    TradeDir trade_dir = TradeDir::Sell;
    std::uint64_t amount = 0;
    NormalFloat price;
    AssetType fee_asset = AssetType::Base;  // the side of the pair the fee is counted in
    bool online = false;
    friend bool operator==(const GetOrderResponse&, const GetOrderResponse&) = default;
};
template <std::same_as<GetOrderResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = GetOrderResponse;
    return codec::json::record<R>("GetOrderResponse", field("asset_pair", &R::asset_pair),
                                  field("trade_dir", &R::trade_dir), field("amount", &R::amount),
                                  field("price", &R::price), field("fee_asset", &R::fee_asset),
                                  field("online", &R::online));
}

// "subscribe" and "unsubscribe": start or stop following a market's public order book. Not the
// server API's records of the same names.
struct SubscribeRequest {
    AssetPair asset_pair;
};
template <std::same_as<SubscribeRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<SubscribeRequest>(
        "SubscribeRequest", field("asset_pair", &SubscribeRequest::asset_pair));
}

// The book at the time of subscribing; later changes come as notifications.
struct SubscribeResponse {
    std::vector<PublicOrder> orders;
    TimestampMs timestamp;
    friend bool operator==(const SubscribeResponse&, const SubscribeResponse&) = default;
};
template <std::same_as<SubscribeResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<SubscribeResponse>(
        "SubscribeResponse", field("orders", &SubscribeResponse::orders),
        field("timestamp", &SubscribeResponse::timestamp));
}

struct UnsubscribeRequest {
    AssetPair asset_pair;
};
template <std::same_as<UnsubscribeRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<UnsubscribeRequest>(
        "UnsubscribeRequest", field("asset_pair", &UnsubscribeRequest::asset_pair));
}

struct UnsubscribeResponse {
    friend bool operator==(const UnsubscribeResponse&, const UnsubscribeResponse&) = default;
};
template <std::same_as<UnsubscribeResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<UnsubscribeResponse>("UnsubscribeResponse");
}

// "own_order_created": an order of the client as the server now holds it.
struct OwnOrderCreatedNotif {
    OwnOrder order;
    friend bool operator==(const OwnOrderCreatedNotif&, const OwnOrderCreatedNotif&) = default;
};
template <std::same_as<OwnOrderCreatedNotif> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<OwnOrderCreatedNotif>("OwnOrderCreatedNotif",
                                                     field("order", &OwnOrderCreatedNotif::order));
}

// "own_order_removed".
struct OwnOrderRemovedNotif {
    OrdId order_id;
    friend bool operator==(const OwnOrderRemovedNotif&, const OwnOrderRemovedNotif&) = default;
};
template <std::same_as<OwnOrderRemovedNotif> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<OwnOrderRemovedNotif>(
        "OwnOrderRemovedNotif", field("order_id", &OwnOrderRemovedNotif::order_id));
}

// "public_order_created": an order of a followed book.
struct PublicOrderCreatedNotif {
    PublicOrder order;
    friend bool operator==(const PublicOrderCreatedNotif&,
                           const PublicOrderCreatedNotif&) = default;
};
template <std::same_as<PublicOrderCreatedNotif> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<PublicOrderCreatedNotif>(
        "PublicOrderCreatedNotif", field("order", &PublicOrderCreatedNotif::order));
}

// "public_order_removed".
struct PublicOrderRemovedNotif {
    AssetPair asset_pair;
    OrdId order_id;
    friend bool operator==(const PublicOrderRemovedNotif&,
                           const PublicOrderRemovedNotif&) = default;
};
template <std::same_as<PublicOrderRemovedNotif> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<PublicOrderRemovedNotif>(
        "PublicOrderRemovedNotif", field("asset_pair", &PublicOrderRemovedNotif::asset_pair),
        field("order_id", &PublicOrderRemovedNotif::order_id));
}

}  // namespace velmarin_api::mkt
