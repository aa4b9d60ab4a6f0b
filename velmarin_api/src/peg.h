// Peg-in and peg-out orders and the states of their deposits. Amounts are signed satoshi counts;
// the server's timestamps are carried as the integers it sends, in its own unit.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/src/secret.h"
#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/enumeration.h"
#include "platform/codec/src/json/record.h"
#include "velmarin_api/src/hash_n.h"
#include "velmarin_types/src/fee_rate.h"

namespace velmarin_api {

// ---- requests (written only)

// What the receiving side would get for `send_amount`.
struct PegFeeRequest {
    std::int64_t send_amount = 0;
    bool peg_in = false;  // true: BTC to L-BTC; false: L-BTC to BTC
    friend bool operator==(const PegFeeRequest&, const PegFeeRequest&) = default;
};

template <std::same_as<PegFeeRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<PegFeeRequest>("PegFeeRequest",
                                              field("send_amount", &PegFeeRequest::send_amount),
                                              field("peg_in", &PegFeeRequest::peg_in));
}

// The amounts of a peg-out as the user entered them.
struct PegOutAmounts {
    std::int64_t send_amount = 0;
    std::int64_t recv_amount = 0;
    bool is_send_entered = false;  // false when the user typed the receive amount
    velmarin_types::fee_rate::FeeRateSats fee_rate;
    friend bool operator==(const PegOutAmounts&, const PegOutAmounts&) = default;
};

template <std::same_as<PegOutAmounts> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using A = PegOutAmounts;
    return codec::json::record<A>("PegOutAmounts", field("send_amount", &A::send_amount),
                                  field("recv_amount", &A::recv_amount),
                                  field("is_send_entered", &A::is_send_entered),
                                  field("fee_rate", &A::fee_rate));
}

// Creates an order. `recv_addr` is on the destination chain (Liquid for a peg-in, Bitcoin for a
// peg-out) and travels as text.
struct PegRequest {
    std::string recv_addr;
    std::optional<std::int64_t> send_amount;
    bool peg_in = false;
    std::optional<base::Secret<std::string>> device_key;
    std::optional<PegOutAmounts> peg_out_amounts;
    std::optional<velmarin_types::fee_rate::FeeRateSats> fee_rate;  // payout fee rate of a peg-out
    std::optional<std::int32_t> blocks;  // the confirmation target that goes with `fee_rate`
    friend bool operator==(const PegRequest&, const PegRequest&) = default;
};

template <std::same_as<PegRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = PegRequest;
    return codec::json::record<R>("PegRequest", field("recv_addr", &R::recv_addr),
                                  field("send_amount", &R::send_amount),
                                  field("peg_in", &R::peg_in), field("device_key", &R::device_key),
                                  field("peg_out_amounts", &R::peg_out_amounts),
                                  field("fee_rate", &R::fee_rate), field("blocks", &R::blocks));
}

struct PegStatusRequest {
    HashN<32> order_id;
    friend bool operator==(const PegStatusRequest&, const PegStatusRequest&) = default;
};

template <std::same_as<PegStatusRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<PegStatusRequest>(
        "PegStatusRequest", codec::json::field("order_id", &PegStatusRequest::order_id));
}

// Sets the address on the deposit chain to which refunds go.
struct PegReturnAddressRequest {
    HashN<32> order_id;
    std::string address;
    friend bool operator==(const PegReturnAddressRequest&,
                           const PegReturnAddressRequest&) = default;
};

template <std::same_as<PegReturnAddressRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = PegReturnAddressRequest;
    return codec::json::record<R>("PegReturnAddressRequest", field("order_id", &R::order_id),
                                  field("address", &R::address));
}

// Changes the payout fee rate of a peg-out.
struct PegEditRequest {
    HashN<32> order_id;
    std::optional<velmarin_types::fee_rate::FeeRateSats> fee_rate;
    friend bool operator==(const PegEditRequest&, const PegEditRequest&) = default;
};

template <std::same_as<PegEditRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<PegEditRequest>("PegEditRequest",
                                               field("order_id", &PegEditRequest::order_id),
                                               field("fee_rate", &PegEditRequest::fee_rate));
}

// ---- results and the status notification (read only)

struct PegFeeResponse {
    std::int64_t recv_amount = 0;
    friend bool operator==(const PegFeeResponse&, const PegFeeResponse&) = default;
};

template <std::same_as<PegFeeResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<PegFeeResponse>(
        "PegFeeResponse", codec::json::field("recv_amount", &PegFeeResponse::recv_amount));
}

// A new order and the address on the sending chain that its deposit must go to.
struct PegResponse {
    HashN<32> order_id;
    std::string peg_addr;
    std::int64_t created_at = 0;
    std::int64_t expires_at = 0;
    std::optional<std::int64_t> recv_amount;
    friend bool operator==(const PegResponse&, const PegResponse&) = default;
};

template <std::same_as<PegResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = PegResponse;
    return codec::json::record<R>(
        "PegResponse", field("order_id", &R::order_id), field("peg_addr", &R::peg_addr),
        field("created_at", &R::created_at), field("expires_at", &R::expires_at),
        field("recv_amount", &R::recv_amount));
}

// The state of one deposit. No fallback: a deposit in a state the client does not know makes the
// whole status unreadable rather than showing it as something it is not.
enum class PegTxState { InsufficientAmount, Detected, Processing, Done };

template <std::same_as<PegTxState> Self>
constexpr auto json_enum(const Self*) {
    return codec::json::enumeration<PegTxState>(
        "PegTxState", {"InsufficientAmount", "Detected", "Processing", "Done"});
}

// "InsufficientAmount", "Detected", "Processing", "Done".
std::string_view to_string(PegTxState state);

// One deposit to a peg address and its payout.
struct TxStatus {
    HashN<32> tx_hash;
    std::int32_t vout = 0;
    std::string status;  // the server's text, not interpreted
    std::int64_t amount = 0;
    std::optional<std::int64_t> payout;
    PegTxState tx_state = PegTxState::Detected;
    std::int32_t tx_state_code = 0;  // the server's code, not interpreted
    std::optional<std::int32_t> detected_confs;
    std::optional<std::int32_t> total_confs;
    std::int64_t created_at = 0;  // the latest deposit of an order has the largest
    std::optional<HashN<32>> payout_txid;
    friend bool operator==(const TxStatus&, const TxStatus&) = default;
};

template <std::same_as<TxStatus> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using T = TxStatus;
    return codec::json::record<T>(
        "TxStatus", field("tx_hash", &T::tx_hash), field("vout", &T::vout),
        field("status", &T::status), field("amount", &T::amount), field("payout", &T::payout),
        field("tx_state", &T::tx_state), field("tx_state_code", &T::tx_state_code),
        field("detected_confs", &T::detected_confs), field("total_confs", &T::total_confs),
        field("created_at", &T::created_at), field("payout_txid", &T::payout_txid));
}

// One order with every deposit that the server saw. Result of "PegStatus" and the notification of
// the same name.
struct PegStatus {
    HashN<32> order_id;
    bool peg_in = false;
    std::string addr;       // the deposit address on the sending chain
    std::string addr_recv;  // the payout address on the other chain
    std::vector<TxStatus> list;
    std::int64_t created_at = 0;
    std::int64_t expires_at = 0;
    std::optional<std::string> return_address;
    std::optional<velmarin_types::fee_rate::FeeRateSats> fee_rate;
    friend bool operator==(const PegStatus&, const PegStatus&) = default;
};

template <std::same_as<PegStatus> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using S = PegStatus;
    return codec::json::record<S>(
        "PegStatus", field("order_id", &S::order_id), field("peg_in", &S::peg_in),
        field("addr", &S::addr), field("addr_recv", &S::addr_recv), field("list", &S::list),
        field("created_at", &S::created_at), field("expires_at", &S::expires_at),
        field("return_address", &S::return_address), field("fee_rate", &S::fee_rate));
}

}  // namespace velmarin_api
