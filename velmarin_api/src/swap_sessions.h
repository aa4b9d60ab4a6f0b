// The older swap sessions: one swap of an asset against bitcoin between a client and a dealer, run
// by the server with one PSET that it builds and blinds and both sides sign. Every message after
// the start names the swap by its order id.
//
// PSETs and nonces are carried as the text received, without decoding.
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
#include "velmarin_api/src/hash_n.h"
#include "velmarin_api/src/utxo.h"

namespace velmarin_api {

// How a swap ended; a failure names the side that failed.
enum class SwapDoneStatus { Success, ClientError, DealerError, ServerError };

template <std::same_as<SwapDoneStatus> Self>
constexpr auto json_enum(const Self*) {
    return codec::json::enumeration<SwapDoneStatus>(
        "SwapDoneStatus", {"Success", "ClientError", "DealerError", "ServerError"});
}

// "Success", "ClientError", "DealerError", "ServerError".
std::string_view to_string(SwapDoneStatus status);

// ---- requests (written only; every key is written)

// The start of a swap without coins or addresses.
struct StartSwapWebRequest {
    double price = 0;  // that the client accepts
    AssetId asset;
    bool send_bitcoins = false;  // the client sends bitcoin and receives the asset
    std::int64_t send_amount = 0;
    std::int64_t recv_amount = 0;
};

template <std::same_as<StartSwapWebRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = StartSwapWebRequest;
    return codec::json::record<R>(
        "StartSwapWebRequest", field("price", &R::price), field("asset", &R::asset),
        field("send_bitcoins", &R::send_bitcoins), field("send_amount", &R::send_amount),
        field("recv_amount", &R::recv_amount));
}

struct StartSwapClientRequest {
    double price = 0;
    AssetId asset;
    bool send_bitcoins = false;
    std::int64_t send_amount = 0;
    std::int64_t recv_amount = 0;
    std::vector<Utxo> inputs;  // the client's coins that fund the swap
    LiquidAddress recv_addr;
    LiquidAddress change_addr;
};

template <std::same_as<StartSwapClientRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = StartSwapClientRequest;
    return codec::json::record<R>(
        "StartSwapClientRequest", field("price", &R::price), field("asset", &R::asset),
        field("send_bitcoins", &R::send_bitcoins), field("send_amount", &R::send_amount),
        field("recv_amount", &R::recv_amount), field("inputs", &R::inputs),
        field("recv_addr", &R::recv_addr), field("change_addr", &R::change_addr));
}

// The dealer joins swap `order_id` with its coins.
struct StartSwapDealerRequest {
    HashN<32> order_id;
    std::vector<Utxo> inputs;
    LiquidAddress recv_addr;
    LiquidAddress change_addr;
};

template <std::same_as<StartSwapDealerRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = StartSwapDealerRequest;
    return codec::json::record<R>("StartSwapDealerRequest", field("order_id", &R::order_id),
                                  field("inputs", &R::inputs), field("recv_addr", &R::recv_addr),
                                  field("change_addr", &R::change_addr));
}

// The swap's PSET with the client's signatures.
struct SignedSwapClientRequest {
    HashN<32> order_id;
    std::string pset;
};

template <std::same_as<SignedSwapClientRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<SignedSwapClientRequest>(
        "SignedSwapClientRequest", field("order_id", &SignedSwapClientRequest::order_id),
        field("pset", &SignedSwapClientRequest::pset));
}

// The swap's PSET with the dealer's signatures.
struct SignedSwapDealerRequest {
    HashN<32> order_id;
    std::string pset;
};

template <std::same_as<SignedSwapDealerRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<SignedSwapDealerRequest>(
        "SignedSwapDealerRequest", field("order_id", &SignedSwapDealerRequest::order_id),
        field("pset", &SignedSwapDealerRequest::pset));
}

// ---- results and notifications (read only)

struct StartSwapWebResponse {
    HashN<32> order_id;
    AssetId send_asset;
    std::int64_t send_amount = 0;
    AssetId recv_asset;
    std::int64_t recv_amount = 0;
    std::string upload_url;  // kept as received
    friend bool operator==(const StartSwapWebResponse&, const StartSwapWebResponse&) = default;
};

template <std::same_as<StartSwapWebResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = StartSwapWebResponse;
    return codec::json::record<R>(
        "StartSwapWebResponse", field("order_id", &R::order_id),
        field("send_asset", &R::send_asset), field("send_amount", &R::send_amount),
        field("recv_asset", &R::recv_asset), field("recv_amount", &R::recv_amount),
        field("upload_url", &R::upload_url));
}

struct StartSwapClientResponse {
    HashN<32> order_id;
    friend bool operator==(const StartSwapClientResponse&,
                           const StartSwapClientResponse&) = default;
};

template <std::same_as<StartSwapClientResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<StartSwapClientResponse>(
        "StartSwapClientResponse",
        codec::json::field("order_id", &StartSwapClientResponse::order_id));
}

// Sent to the dealer: a swap to join. The method of the same name has an empty result.
struct StartSwapDealerNotification {
    HashN<32> order_id;
    AssetId send_asset;
    friend bool operator==(const StartSwapDealerNotification&,
                           const StartSwapDealerNotification&) = default;
};

template <std::same_as<StartSwapDealerNotification> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<StartSwapDealerNotification>(
        "StartSwapDealerNotification", field("order_id", &StartSwapDealerNotification::order_id),
        field("send_asset", &StartSwapDealerNotification::send_asset));
}

// The blinded PSET for the client to sign.
struct BlindedSwapClientNotification {
    HashN<32> order_id;
    std::string pset;
    std::optional<std::vector<std::string>> nonces;
    friend bool operator==(const BlindedSwapClientNotification&,
                           const BlindedSwapClientNotification&) = default;
};

template <std::same_as<BlindedSwapClientNotification> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using N = BlindedSwapClientNotification;
    return codec::json::record<N>("BlindedSwapClientNotification", field("order_id", &N::order_id),
                                  field("pset", &N::pset), field("nonces", &N::nonces));
}

// The blinded PSET for the dealer to sign.
struct BlindedSwapDealerNotification {
    HashN<32> order_id;
    std::string pset;
    friend bool operator==(const BlindedSwapDealerNotification&,
                           const BlindedSwapDealerNotification&) = default;
};

template <std::same_as<BlindedSwapDealerNotification> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<BlindedSwapDealerNotification>(
        "BlindedSwapDealerNotification",
        field("order_id", &BlindedSwapDealerNotification::order_id),
        field("pset", &BlindedSwapDealerNotification::pset));
}

// The end of a swap, successful or not.
struct SwapDoneNotification {
    HashN<32> order_id;
    SwapDoneStatus status = SwapDoneStatus::Success;
    std::optional<Txid> txid;  // when a transaction was made
    AssetId send_asset;
    std::int64_t send_amount = 0;
    AssetId recv_asset;
    std::int64_t recv_amount = 0;
    std::optional<std::int64_t> network_fee;
    double price = 0;
    std::optional<std::int64_t> server_fee;
    friend bool operator==(const SwapDoneNotification&, const SwapDoneNotification&) = default;
};

template <std::same_as<SwapDoneNotification> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using N = SwapDoneNotification;
    return codec::json::record<N>(
        "SwapDoneNotification", field("order_id", &N::order_id), field("status", &N::status),
        field("txid", &N::txid), field("send_asset", &N::send_asset),
        field("send_amount", &N::send_amount), field("recv_asset", &N::recv_asset),
        field("recv_amount", &N::recv_amount), field("network_fee", &N::network_fee),
        field("price", &N::price), field("server_fee", &N::server_fee));
}

}  // namespace velmarin_api
