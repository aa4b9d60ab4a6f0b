// The older order book of priced orders for an asset against L-BTC: placing, repricing and
// withdrawing orders, order sessions, following an asset's orders, and the server's notices about
// them. Not the market API's order records (mkt::), some of which share these names.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/enumeration.h"
#include "platform/codec/src/json/record.h"
#include "velmarin_api/src/assets.h"
#include "velmarin_api/src/chain_values.h"
#include "velmarin_api/src/hash_n.h"

namespace velmarin_api {

// Which end of a trade an order is on.
enum class OrderSide { Maker, Taker };

template <std::same_as<OrderSide> Self>
constexpr auto json_enum(const Self*) {
    return codec::json::enumeration<OrderSide>("OrderSide", {"Maker", "Taker"});
}

// "Maker", "Taker".
std::string_view to_string(OrderSide side);

// The kind of an order, as the server classes it.
enum class OrderType { Bitcoin, Asset };

template <std::same_as<OrderType> Self>
constexpr auto json_enum(const Self*) {
    return codec::json::enumeration<OrderType>("OrderType", {"Bitcoin", "Asset"});
}

// "Bitcoin", "Asset".
std::string_view to_string(OrderType type);

// ---- results and notifications (read only)

// The terms of one order.
struct Details {
    AssetId asset;
    std::int64_t bitcoin_amount = 0;
    std::int64_t asset_amount = 0;
    double price = 0;
    std::int64_t server_fee = 0;
    OrderSide side = OrderSide::Maker;
    bool send_bitcoins = false;  // the order sends L-BTC and receives the asset
    OrderType order_type = OrderType::Bitcoin;
    MarketType market = MarketType::Stablecoin;
    std::optional<bool> two_step;  // when the server says
    friend bool operator==(const Details&, const Details&) = default;
};

template <std::same_as<Details> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using D = Details;
    return codec::json::record<D>(
        "Details", field("asset", &D::asset), field("bitcoin_amount", &D::bitcoin_amount),
        field("asset_amount", &D::asset_amount), field("price", &D::price),
        field("server_fee", &D::server_fee), field("side", &D::side),
        field("send_bitcoins", &D::send_bitcoins), field("order_type", &D::order_type),
        field("market", &D::market), field("two_step", &D::two_step));
}

// What an order of the client itself carries besides its terms.
struct Own {
    std::optional<double> index_price;
    bool private_ = false;
    bool two_step = false;
    friend bool operator==(const Own&, const Own&) = default;
};

template <std::same_as<Own> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<Own>("Own", field("index_price", &Own::index_price),
                                    field("private", &Own::private_),
                                    field("two_step", &Own::two_step));
}

// One order of the book: the "OrderCreated" notification, and the element of the order lists of
// "Login" and "Subscribe".
struct OrderCreatedNotification {
    HashN<32> order_id;
    Details details;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> expires_at;
    bool two_step = false;
    std::optional<Own> own;  // present for the client's own orders
    friend bool operator==(const OrderCreatedNotification&,
                           const OrderCreatedNotification&) = default;
};

template <std::same_as<OrderCreatedNotification> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using N = OrderCreatedNotification;
    return codec::json::record<N>(
        "OrderCreatedNotification", field("order_id", &N::order_id), field("details", &N::details),
        field("created_at", &N::created_at), field("expires_at", &N::expires_at),
        field("two_step", &N::two_step), field("own", &N::own));
}

struct OrderRemovedNotification {
    AssetId asset_id;
    HashN<32> order_id;
    friend bool operator==(const OrderRemovedNotification&,
                           const OrderRemovedNotification&) = default;
};

template <std::same_as<OrderRemovedNotification> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<OrderRemovedNotification>(
        "OrderRemovedNotification", field("asset_id", &OrderRemovedNotification::asset_id),
        field("order_id", &OrderRemovedNotification::order_id));
}

// An order completed, by the transaction `txid` when there is one.
struct CompleteNotification {
    HashN<32> order_id;
    std::optional<Txid> txid;
    friend bool operator==(const CompleteNotification&, const CompleteNotification&) = default;
};

template <std::same_as<CompleteNotification> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<CompleteNotification>(
        "CompleteNotification", field("order_id", &CompleteNotification::order_id),
        field("txid", &CompleteNotification::txid));
}

// The new order's id and its terms as the server accepted them.
struct SubmitResponse {
    HashN<32> order_id;
    Details details;
    friend bool operator==(const SubmitResponse&, const SubmitResponse&) = default;
};

template <std::same_as<SubmitResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<SubmitResponse>("SubmitResponse",
                                               field("order_id", &SubmitResponse::order_id),
                                               field("details", &SubmitResponse::details));
}

struct LoginResponse {
    HashN<32> session_id;
    std::vector<OrderCreatedNotification> orders;
    friend bool operator==(const LoginResponse&, const LoginResponse&) = default;
};

template <std::same_as<LoginResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<LoginResponse>("LoginResponse",
                                              field("session_id", &LoginResponse::session_id),
                                              field("orders", &LoginResponse::orders));
}

struct SubscribeResponse {
    std::optional<AssetId> asset;
    std::vector<OrderCreatedNotification> orders;
    friend bool operator==(const SubscribeResponse&, const SubscribeResponse&) = default;
};

template <std::same_as<SubscribeResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<SubscribeResponse>("SubscribeResponse",
                                                  field("asset", &SubscribeResponse::asset),
                                                  field("orders", &SubscribeResponse::orders));
}

struct UnsubscribeResponse {
    std::optional<AssetId> asset;
    friend bool operator==(const UnsubscribeResponse&, const UnsubscribeResponse&) = default;
};

template <std::same_as<UnsubscribeResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<UnsubscribeResponse>(
        "UnsubscribeResponse", codec::json::field("asset", &UnsubscribeResponse::asset));
}

struct LinkResponse {
    HashN<32> order_id;
    Details details;
    bool index_price = false;  // the order is priced by an index price
    friend bool operator==(const LinkResponse&, const LinkResponse&) = default;
};

template <std::same_as<LinkResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<LinkResponse>(
        "LinkResponse", field("order_id", &LinkResponse::order_id),
        field("details", &LinkResponse::details), field("index_price", &LinkResponse::index_price));
}

// ---- requests (written only; every key is written, absent values as null)

// The order that "Submit" places. Its amounts are floats, unlike those of `Details`.
struct PriceOrder {
    AssetId asset;
    std::optional<double> bitcoin_amount;
    std::optional<double> asset_amount;
    std::optional<double> price;
    std::optional<double> index_price;
};

template <std::same_as<PriceOrder> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using O = PriceOrder;
    return codec::json::record<O>("PriceOrder", field("asset", &O::asset),
                                  field("bitcoin_amount", &O::bitcoin_amount),
                                  field("asset_amount", &O::asset_amount),
                                  field("price", &O::price), field("index_price", &O::index_price));
}

// One offer of a dealer's price stream ("BroadcastPriceStream").
struct PriceOffer {
    bool client_send_bitcoins = false;  // for clients that send L-BTC
    double price = 0;
    std::int64_t max_send_amount = 0;  // at this price
};

template <std::same_as<PriceOffer> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using O = PriceOffer;
    return codec::json::record<O>(
        "PriceOffer", field("client_send_bitcoins", &O::client_send_bitcoins),
        field("price", &O::price), field("max_send_amount", &O::max_send_amount));
}

struct SubmitRequest {
    PriceOrder order;
};

template <std::same_as<SubmitRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<SubmitRequest>("SubmitRequest",
                                              codec::json::field("order", &SubmitRequest::order));
}

// A new fixed price or a new index price.
struct EditRequest {
    HashN<32> order_id;
    std::optional<double> price;
    std::optional<double> index_price;
};

template <std::same_as<EditRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<EditRequest>(
        "EditRequest", field("order_id", &EditRequest::order_id),
        field("price", &EditRequest::price), field("index_price", &EditRequest::index_price));
}

// "Cancel" withdraws an order of the book (not "CancelPrices").
struct CancelRequest {
    HashN<32> order_id;
};

template <std::same_as<CancelRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<CancelRequest>(
        "CancelRequest", codec::json::field("order_id", &CancelRequest::order_id));
}

// Opens an order session, or resumes the earlier one `session_id`.
struct LoginRequest {
    std::optional<HashN<32>> session_id;
};

template <std::same_as<LoginRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<LoginRequest>(
        "LoginRequest", codec::json::field("session_id", &LoginRequest::session_id));
}

struct SubscribeRequest {
    std::optional<AssetId> asset;
};

template <std::same_as<SubscribeRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<SubscribeRequest>(
        "SubscribeRequest", codec::json::field("asset", &SubscribeRequest::asset));
}

struct UnsubscribeRequest {
    std::optional<AssetId> asset;
};

template <std::same_as<UnsubscribeRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<UnsubscribeRequest>(
        "UnsubscribeRequest", codec::json::field("asset", &UnsubscribeRequest::asset));
}

struct LinkRequest {
    HashN<32> order_id;
};

template <std::same_as<LinkRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<LinkRequest>("LinkRequest",
                                            codec::json::field("order_id", &LinkRequest::order_id));
}

}  // namespace velmarin_api
