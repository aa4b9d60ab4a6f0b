// The requests and answers of the payjoin service and their JSON forms. Each exchange is one HTTP
// POST of a request object to the service's endpoint, answered by one response object; both are
// objects of a single key, the snake_case name of the variant, holding its record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/enumeration.h"
#include "platform/codec/src/json/record.h"
#include "platform/elements/src/confidential.h"
#include "platform/secp/src/scalar.h"
#include "velmarin_api/src/chain_values.h"

namespace velmarin_payjoin::server_api {

// Asset ids and txids travel as 64 hex digits in display order (the bytes reversed), scripts as
// hex in order, addresses as their text: the forms of the trading server's own messages.
using AssetId = elements::AssetId;
using Txid = bitcoin::Txid;
using Script = bitcoin::Script;
using LiquidAddress = velmarin_api::LiquidAddress;

// A blinding factor: 64 hex digits in display order, below the curve's group order.
struct AssetBlindingFactor : secp::Scalar {};
struct ValueBlindingFactor : secp::Scalar {};

// An output's asset generator and value commitment: 66 hex digits of their 33 serialised bytes,
// in order, which must be a point of their kind.
struct AssetCommitment : elements::AssetCommitment {};
struct ValueCommitment : elements::ValueCommitment {};

bool read_json(codec::json::Reader& r, AssetBlindingFactor& factor);
bool read_json(codec::json::Reader& r, ValueBlindingFactor& factor);
bool read_json(codec::json::Reader& r, AssetCommitment& commitment);
bool read_json(codec::json::Reader& r, ValueCommitment& commitment);
void write_json(codec::json::Writer& w, const AssetBlindingFactor& factor);
void write_json(codec::json::Writer& w, const ValueBlindingFactor& factor);
void write_json(codec::json::Writer& w, const AssetCommitment& commitment);
void write_json(codec::json::Writer& w, const ValueCommitment& commitment);
// Their hex digits, as they travel.
void write_debug(codec::json::DebugWriter& d, const AssetBlindingFactor& factor);
void write_debug(codec::json::DebugWriter& d, const ValueBlindingFactor& factor);
void write_debug(codec::json::DebugWriter& d, const AssetCommitment& commitment);
void write_debug(codec::json::DebugWriter& d, const ValueCommitment& commitment);

// Which assets the service takes its fee in: written as {}.
struct AcceptedAssetsRequest {
    friend bool operator==(const AcceptedAssetsRequest&, const AcceptedAssetsRequest&) = default;
};

// An order for paying the fee in `asset_id`.
struct StartRequest {
    AssetId asset_id;
    std::string user_agent;
    // Written as null when absent, never left out.
    std::optional<std::string> api_key;
    friend bool operator==(const StartRequest&, const StartRequest&) = default;
};

// The service's signatures for the PSET of an order.
struct SignRequest {
    std::string order_id;
    // The PSET in standard base64 with "=" fill.
    std::string pset;
    friend bool operator==(const SignRequest&, const SignRequest&) = default;
};

using Request = std::variant<AcceptedAssetsRequest, StartRequest, SignRequest>;

struct AcceptedAsset {
    AssetId asset_id;
    friend bool operator==(const AcceptedAsset&, const AcceptedAsset&) = default;
};

struct AcceptedAssetsResponse {
    std::vector<AcceptedAsset> accepted_asset;
    friend bool operator==(const AcceptedAssetsResponse&, const AcceptedAssetsResponse&) = default;
};

// One coin of the service, with everything that unblinds it.
struct Utxo {
    Txid txid;
    std::uint32_t vout = 0;
    Script script_pub_key;
    AssetId asset_id;
    std::uint64_t value = 0;
    AssetBlindingFactor asset_bf;
    ValueBlindingFactor value_bf;
    AssetCommitment asset_commitment;
    ValueCommitment value_commitment;
    friend bool operator==(const Utxo&, const Utxo&) = default;
};

// The service's offer.
struct StartResponse {
    std::string order_id;
    std::uint64_t expires_at = 0;
    // Fee-asset base units per L-BTC base unit.
    double price = 0;
    // In fee-asset base units.
    std::uint64_t fixed_fee = 0;
    LiquidAddress fee_address;
    LiquidAddress change_address;
    std::vector<Utxo> utxos;
    friend bool operator==(const StartResponse&, const StartResponse&) = default;
};

struct SignResponse {
    // The signed PSET in the request's form; read as text, not looked into.
    std::string pset;
    friend bool operator==(const SignResponse&, const SignResponse&) = default;
};

using Response = std::variant<AcceptedAssetsResponse, StartResponse, SignResponse>;

constexpr auto json_record(const AcceptedAssetsRequest*) {
    return codec::json::record<AcceptedAssetsRequest>("AcceptedAssetsRequest");
}
constexpr auto json_record(const StartRequest*) {
    using codec::json::field;
    return codec::json::record<StartRequest>(
        "StartRequest", field("asset_id", &StartRequest::asset_id),
        field("user_agent", &StartRequest::user_agent), field("api_key", &StartRequest::api_key));
}
constexpr auto json_record(const SignRequest*) {
    using codec::json::field;
    return codec::json::record<SignRequest>("SignRequest",
                                            field("order_id", &SignRequest::order_id),
                                            field("pset", &SignRequest::pset));
}
constexpr auto json_enum(const Request*) {
    using namespace codec::json;
    return enumeration<Request>("Request", {newtype("accepted_assets", "AcceptedAssets"),
                                            newtype("start", "Start"), newtype("sign", "Sign")});
}

constexpr auto json_record(const AcceptedAsset*) {
    using codec::json::field;
    return codec::json::record<AcceptedAsset>("AcceptedAsset",
                                              field("asset_id", &AcceptedAsset::asset_id));
}
constexpr auto json_record(const AcceptedAssetsResponse*) {
    using codec::json::field;
    return codec::json::record<AcceptedAssetsResponse>(
        "AcceptedAssetsResponse", field("accepted_asset", &AcceptedAssetsResponse::accepted_asset));
}
constexpr auto json_record(const Utxo*) {
    using codec::json::field;
    return codec::json::record<Utxo>(
        "Utxo", field("txid", &Utxo::txid), field("vout", &Utxo::vout),
        field("script_pub_key", &Utxo::script_pub_key), field("asset_id", &Utxo::asset_id),
        field("value", &Utxo::value), field("asset_bf", &Utxo::asset_bf),
        field("value_bf", &Utxo::value_bf), field("asset_commitment", &Utxo::asset_commitment),
        field("value_commitment", &Utxo::value_commitment));
}
constexpr auto json_record(const StartResponse*) {
    using codec::json::field;
    return codec::json::record<StartResponse>(
        "StartResponse", field("order_id", &StartResponse::order_id),
        field("expires_at", &StartResponse::expires_at), field("price", &StartResponse::price),
        field("fixed_fee", &StartResponse::fixed_fee),
        field("fee_address", &StartResponse::fee_address),
        field("change_address", &StartResponse::change_address),
        field("utxos", &StartResponse::utxos));
}
constexpr auto json_record(const SignResponse*) {
    using codec::json::field;
    return codec::json::record<SignResponse>("SignResponse", field("pset", &SignResponse::pset));
}
constexpr auto json_enum(const Response*) {
    using namespace codec::json;
    return enumeration<Response>("Response", {newtype("accepted_assets", "AcceptedAssets"),
                                              newtype("start", "Start"), newtype("sign", "Sign")});
}

}  // namespace velmarin_payjoin::server_api
