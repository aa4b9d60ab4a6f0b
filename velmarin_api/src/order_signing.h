// Signing the transaction of an order-book order through the server: the parties hand over their
// coins and addresses ("PsetMaker", "PsetTaker"), the server pushes the PSET to sign ("Sign"),
// and each party returns it signed ("Sign" as a method). A maker may send a signed half of the
// trade instead: its one input and one output with their blinding data and the transaction.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/record.h"
#include "platform/elements/src/transaction.h"
#include "platform/secp/src/range_proof.h"
#include "platform/secp/src/scalar.h"
#include "velmarin_api/src/chain_values.h"
#include "velmarin_api/src/hash_n.h"
#include "velmarin_api/src/order_book.h"
#include "velmarin_api/src/utxo.h"
#include "velmarin_types/src/hex_encoded.h"

namespace velmarin_api {

using HexTransaction = velmarin_types::hex_encoded::HexEncoded<elements::Transaction>;

// ---- requests (written only; every key is written, absent values as null)

// The input of a maker's signed half.
struct LiquidexInput {
    AssetId asset;
    std::uint64_t satoshi = 0;
    AssetBlindingFactor asset_blinder;
    secp::RangeProof value_blind_proof;  // of the input's value
    std::optional<Script> script;
};

template <std::same_as<LiquidexInput> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using I = LiquidexInput;
    return codec::json::record<I>(
        "LiquidexInput", field("asset", &I::asset), field("satoshi", &I::satoshi),
        field("asset_blinder", &I::asset_blinder),
        field("value_blind_proof", &I::value_blind_proof), field("script", &I::script));
}

// The output of a maker's signed half.
struct LiquidexOutput {
    AssetId asset;
    std::uint64_t satoshi = 0;
    AssetBlindingFactor asset_blinder;
    secp::RangeProof value_blind_proof;
    std::optional<std::string> blinding_nonce;
};

template <std::same_as<LiquidexOutput> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using O = LiquidexOutput;
    return codec::json::record<O>("LiquidexOutput", field("asset", &O::asset),
                                  field("satoshi", &O::satoshi),
                                  field("asset_blinder", &O::asset_blinder),
                                  field("value_blind_proof", &O::value_blind_proof),
                                  field("blinding_nonce", &O::blinding_nonce));
}

// The maker's half of a trade. It has exactly one input, one output and one scalar, which the
// wire nonetheless carries as arrays ("inputs", "outputs", "scalars") of one element each.
struct LiquidexProposal {
    LiquidexInput input;
    LiquidexOutput output;
    secp::Scalar scalar;  // the blinding tweak of the proposal
    HexTransaction transaction;
    std::uint32_t version = 0;  // of the proposal's format
};

void write_json(codec::json::Writer& w, const LiquidexProposal& proposal);

struct MakerSignedHalf {
    std::optional<HexTransaction> chaining_tx;  // sent with the proposal, when there is one
    LiquidexProposal proposal;
};

template <std::same_as<MakerSignedHalf> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<MakerSignedHalf>("MakerSignedHalf",
                                                field("chaining_tx", &MakerSignedHalf::chaining_tx),
                                                field("proposal", &MakerSignedHalf::proposal));
}

struct PsetMakerRequest {
    HashN<32> order_id;
    double price = 0;
    bool private_ = false;
    std::optional<std::uint64_t> ttl_seconds;  // the order's lifetime
    std::vector<Utxo> inputs;                  // in the caller's order
    LiquidAddress recv_addr;
    LiquidAddress change_addr;
    std::optional<MakerSignedHalf> signed_half;
};

template <std::same_as<PsetMakerRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = PsetMakerRequest;
    return codec::json::record<R>(
        "PsetMakerRequest", field("order_id", &R::order_id), field("price", &R::price),
        field("private", &R::private_), field("ttl_seconds", &R::ttl_seconds),
        field("inputs", &R::inputs), field("recv_addr", &R::recv_addr),
        field("change_addr", &R::change_addr), field("signed_half", &R::signed_half));
}

struct PsetTakerRequest {
    HashN<32> order_id;
    double price = 0;
    std::vector<Utxo> inputs;
    LiquidAddress recv_addr;
    LiquidAddress change_addr;
};

template <std::same_as<PsetTakerRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = PsetTakerRequest;
    return codec::json::record<R>("PsetTakerRequest", field("order_id", &R::order_id),
                                  field("price", &R::price), field("inputs", &R::inputs),
                                  field("recv_addr", &R::recv_addr),
                                  field("change_addr", &R::change_addr));
}

// The "Sign" method: the signed PSET under "signed_pset", where the notification has "pset".
struct SignOrderRequest {
    HashN<32> order_id;
    std::string signed_pset;
    OrderSide side = OrderSide::Maker;  // which party signed
};

template <std::same_as<SignOrderRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<SignOrderRequest>(
        "SignOrderRequest", field("order_id", &SignOrderRequest::order_id),
        field("signed_pset", &SignOrderRequest::signed_pset),
        field("side", &SignOrderRequest::side));
}

struct GetSignRequest {
    HashN<32> order_id;
};

template <std::same_as<GetSignRequest> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<GetSignRequest>(
        "GetSignRequest", codec::json::field("order_id", &GetSignRequest::order_id));
}

// ---- results and the notification (read only)

// The PSET that an order's party is to sign, with the order's terms.
struct SignNotification {
    HashN<32> order_id;
    std::string pset;
    Details details;
    std::optional<std::vector<std::string>> nonces;
    friend bool operator==(const SignNotification&, const SignNotification&) = default;
};

template <std::same_as<SignNotification> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<SignNotification>(
        "SignNotification", field("order_id", &SignNotification::order_id),
        field("pset", &SignNotification::pset), field("details", &SignNotification::details),
        field("nonces", &SignNotification::nonces));
}

// The order's pending "Sign" payload.
struct GetSignResponse {
    SignNotification data;
    friend bool operator==(const GetSignResponse&, const GetSignResponse&) = default;
};

template <std::same_as<GetSignResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<GetSignResponse>("GetSignResponse",
                                                codec::json::field("data", &GetSignResponse::data));
}

}  // namespace velmarin_api
