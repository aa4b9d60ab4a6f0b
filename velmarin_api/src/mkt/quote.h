// The taker's side of an instant swap: quote subscriptions and their quotes, the quote's PSET with
// the ephemeral keys of the client's outputs, the signed PSET, and the few methods that go with
// them (broadcasting a transaction, checking outpoints, resolving a GAID).
//
// PSETs travel as base64 text of their binary form; these records carry the text unchanged and
// the swap flow decodes it.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/enumeration.h"
#include "platform/codec/src/json/record.h"
#include "platform/elements/src/transaction.h"
#include "velmarin_api/src/chain_values.h"
#include "velmarin_api/src/mkt/market.h"
#include "velmarin_api/src/mkt/outpoint.h"
#include "velmarin_api/src/mkt/secret_key.h"
#include "velmarin_api/src/utxo.h"
#include "velmarin_types/src/duration_ms.h"
#include "velmarin_types/src/hex_encoded.h"

namespace velmarin_api::mkt {

// "start_quotes": asks for quotes to swap `amount` of the side `asset_type` of the pair. Every key
// is written, absent ones as null.
struct StartQuotesRequest {
    AssetPair asset_pair;
    AssetType asset_type = AssetType::Base;
    std::uint64_t amount = 0;
    TradeDir trade_dir = TradeDir::Sell;
    std::vector<Utxo> utxos;  // the coins offered for the swap
    LiquidAddress receive_address;
    LiquidAddress change_address;
    std::optional<OrdId> order_id;          // quotes for this one order of the market only
    std::optional<std::string> private_id;  // that order's private id
    bool instant_swap = false;
    std::optional<std::string> dealer_filter;
};
template <std::same_as<StartQuotesRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = StartQuotesRequest;
    return codec::json::record<R>(
        "StartQuotesRequest", field("asset_pair", &R::asset_pair),
        field("asset_type", &R::asset_type), field("amount", &R::amount),
        field("trade_dir", &R::trade_dir), field("utxos", &R::utxos),
        field("receive_address", &R::receive_address), field("change_address", &R::change_address),
        field("order_id", &R::order_id), field("private_id", &R::private_id),
        field("instant_swap", &R::instant_swap), field("dealer_filter", &R::dealer_filter));
}

struct StartQuotesResponse {
    QuoteSubId quote_sub_id;  // repeated by every "quote" notification of the subscription
    AssetType fee_asset = AssetType::Base;
    friend bool operator==(const StartQuotesResponse&, const StartQuotesResponse&) = default;
};
template <std::same_as<StartQuotesResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<StartQuotesResponse>(
        "StartQuotesResponse", field("quote_sub_id", &StartQuotesResponse::quote_sub_id),
        field("fee_asset", &StartQuotesResponse::fee_asset));
}

// "stop_quotes": ends the subscription; written `{}`.
struct StopQuotesRequest {};
template <std::same_as<StopQuotesRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<StopQuotesRequest>("StopQuotesRequest");
}

struct StopQuotesResponse {
    friend bool operator==(const StopQuotesResponse&, const StopQuotesResponse&) = default;
};
template <std::same_as<StopQuotesResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<StopQuotesResponse>("StopQuotesResponse");
}

// "get_quote": the PSET of a priced quote.
struct GetQuoteRequest {
    QuoteId quote_id;
};
template <std::same_as<GetQuoteRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<GetQuoteRequest>("GetQuoteRequest",
                                                field("quote_id", &GetQuoteRequest::quote_id));
}

// The ephemeral keys unblind the client's own receive and change outputs of the PSET, for the
// check of the swap's amounts before signing.
struct GetQuoteResponse {
    std::string pset;
    velmarin_types::duration_ms::DurationMs ttl;  // of this PSET
    SecretKey receive_ephemeral_sk;
    std::optional<SecretKey> change_ephemeral_sk;  // absent when the swap gives no change
    friend bool operator==(const GetQuoteResponse&, const GetQuoteResponse&) = default;
};
template <std::same_as<GetQuoteResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = GetQuoteResponse;
    return codec::json::record<R>("GetQuoteResponse", field("pset", &R::pset),
                                  field("ttl", &R::ttl),
                                  field("receive_ephemeral_sk", &R::receive_ephemeral_sk),
                                  field("change_ephemeral_sk", &R::change_ephemeral_sk));
}

// "taker_sign": the quote's PSET with the client's signatures added.
struct TakerSignRequest {
    QuoteId quote_id;
    std::string pset;
};
template <std::same_as<TakerSignRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<TakerSignRequest>("TakerSignRequest",
                                                 field("quote_id", &TakerSignRequest::quote_id),
                                                 field("pset", &TakerSignRequest::pset));
}

// The id of the swap transaction.
struct TakerSignResponse {
    Txid txid;
    friend bool operator==(const TakerSignResponse&, const TakerSignResponse&) = default;
};
template <std::same_as<TakerSignResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<TakerSignResponse>("TakerSignResponse",
                                                  field("txid", &TakerSignResponse::txid));
}

// "broadcast_tx": the transaction as the hexadecimal digits of its serialization.
struct BroadcastTxRequest {
    velmarin_types::hex_encoded::HexEncoded<elements::Transaction> tx;
};
template <std::same_as<BroadcastTxRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<BroadcastTxRequest>("BroadcastTxRequest",
                                                   field("tx", &BroadcastTxRequest::tx));
}

struct BroadcastTxResponse {
    Txid txid;
    friend bool operator==(const BroadcastTxResponse&, const BroadcastTxResponse&) = default;
};
template <std::same_as<BroadcastTxResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<BroadcastTxResponse>("BroadcastTxResponse",
                                                    field("txid", &BroadcastTxResponse::txid));
}

// "check_outpoints".
struct CheckOutpointsRequest {
    std::vector<OutPoint> outpoints;
};
template <std::same_as<CheckOutpointsRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<CheckOutpointsRequest>(
        "CheckOutpointsRequest", field("outpoints", &CheckOutpointsRequest::outpoints));
}

struct CheckOutpointsResponse {
    friend bool operator==(const CheckOutpointsResponse&, const CheckOutpointsResponse&) = default;
};
template <std::same_as<CheckOutpointsResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<CheckOutpointsResponse>("CheckOutpointsResponse");
}

// "resolve_gaid": the address of a GAID (an account id, carried as text) for an asset. Not the
// server API's record of the same name.
struct ResolveGaidRequest {
    AssetId asset_id;
    std::string gaid;
};
template <std::same_as<ResolveGaidRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<ResolveGaidRequest>("ResolveGaidRequest",
                                                   field("asset_id", &ResolveGaidRequest::asset_id),
                                                   field("gaid", &ResolveGaidRequest::gaid));
}

struct ResolveGaidResponse {
    LiquidAddress address;
    friend bool operator==(const ResolveGaidResponse&, const ResolveGaidResponse&) = default;
};
template <std::same_as<ResolveGaidResponse> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<ResolveGaidResponse>(
        "ResolveGaidResponse", field("address", &ResolveGaidResponse::address));
}

// A priced quote, which the client may accept within `ttl` of its arrival.
struct QuoteSuccess {
    QuoteId quote_id;
    std::uint64_t base_amount = 0;
    std::uint64_t quote_amount = 0;
    std::uint64_t server_fee = 0;
    std::uint64_t fixed_fee = 0;
    velmarin_types::duration_ms::DurationMs ttl;
    friend bool operator==(const QuoteSuccess&, const QuoteSuccess&) = default;
};
template <std::same_as<QuoteSuccess> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = QuoteSuccess;
    return codec::json::record<R>(
        "Success", field("quote_id", &R::quote_id), field("base_amount", &R::base_amount),
        field("quote_amount", &R::quote_amount), field("server_fee", &R::server_fee),
        field("fixed_fee", &R::fixed_fee), field("ttl", &R::ttl));
}

// The swap as priced, which the client's balance cannot pay; `available` is what it has.
struct QuoteLowBalance {
    std::uint64_t base_amount = 0;
    std::uint64_t quote_amount = 0;
    std::uint64_t server_fee = 0;
    std::uint64_t fixed_fee = 0;
    std::uint64_t available = 0;
    friend bool operator==(const QuoteLowBalance&, const QuoteLowBalance&) = default;
};
template <std::same_as<QuoteLowBalance> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = QuoteLowBalance;
    return codec::json::record<R>(
        "LowBalance", field("base_amount", &R::base_amount),
        field("quote_amount", &R::quote_amount), field("server_fee", &R::server_fee),
        field("fixed_fee", &R::fixed_fee), field("available", &R::available));
}

// The server cannot quote; the text says why.
struct QuoteError {
    std::string error_msg;
    friend bool operator==(const QuoteError&, const QuoteError&) = default;
};
template <std::same_as<QuoteError> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<QuoteError>("Error", field("error_msg", &QuoteError::error_msg));
}

// Only Success carries a quote id, so only it can be accepted.
using QuoteStatus = std::variant<QuoteSuccess, QuoteLowBalance, QuoteError>;
template <std::same_as<QuoteStatus> Self>
constexpr auto json_enum(const Self*) {
    using namespace codec::json;
    return enumeration<QuoteStatus>(
        "QuoteStatus",
        {struct_variant("Success"), struct_variant("LowBalance"), struct_variant("Error")});
}

// "quote": one answer to the subscription `quote_sub_id`; one with another id belongs to an
// earlier subscription.
struct QuoteNotif {
    QuoteSubId quote_sub_id;
    AssetPair asset_pair;
    AssetType asset_type = AssetType::Base;
    std::uint64_t amount = 0;
    TradeDir trade_dir = TradeDir::Sell;
    QuoteStatus status;
    friend bool operator==(const QuoteNotif&, const QuoteNotif&) = default;
};
template <std::same_as<QuoteNotif> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = QuoteNotif;
    return codec::json::record<R>("QuoteNotif", field("quote_sub_id", &R::quote_sub_id),
                                  field("asset_pair", &R::asset_pair),
                                  field("asset_type", &R::asset_type), field("amount", &R::amount),
                                  field("trade_dir", &R::trade_dir), field("status", &R::status));
}

// "tx_broadcast": a transaction in the server's text form, taken as it comes.
struct TxBroadcastNotif {
    std::string tx;
    friend bool operator==(const TxBroadcastNotif&, const TxBroadcastNotif&) = default;
};
template <std::same_as<TxBroadcastNotif> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<TxBroadcastNotif>("TxBroadcastNotif",
                                                 field("tx", &TxBroadcastNotif::tx));
}

}  // namespace velmarin_api::mkt
