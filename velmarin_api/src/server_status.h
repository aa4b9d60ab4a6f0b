// The server's status and its fee rates: result of "ServerStatus" and the notification of the same
// name. Read only.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/record.h"
#include "velmarin_api/src/chain_values.h"
#include "velmarin_types/src/fee_rate.h"

namespace velmarin_api {

// One Bitcoin fee-rate estimate.
struct FeeRate {
    std::int32_t blocks = 0;  // the confirmation target
    velmarin_types::fee_rate::FeeRateSats value;
    friend bool operator==(const FeeRate&, const FeeRate&) = default;
};

template <std::same_as<FeeRate> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<FeeRate>("FeeRate", field("blocks", &FeeRate::blocks),
                                        field("value", &FeeRate::value));
}

// The server's operating parameters. Amounts are in satoshi, percentages as the server gives them.
// Every key is required: a status lacking one is refused rather than filled with a guess.
struct ServerStatus {
    std::int64_t min_peg_in_amount = 0;
    std::int64_t min_peg_out_amount = 0;
    double server_fee_percent_peg_in = 0;
    double server_fee_percent_peg_out = 0;
    std::int64_t min_submit_amount = 0;
    double price_band = 0;
    velmarin_types::fee_rate::FeeRateSats elements_fee_rate;
    std::vector<FeeRate> bitcoin_fee_rates;  // one per confirmation target; may be empty
    std::string upload_url;
    AssetId policy_asset;
    std::uint64_t peg_out_bitcoin_tx_vsize = 0;
    friend bool operator==(const ServerStatus&, const ServerStatus&) = default;
};

template <std::same_as<ServerStatus> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using S = ServerStatus;
    return codec::json::record<S>(
        "ServerStatus", field("min_peg_in_amount", &S::min_peg_in_amount),
        field("min_peg_out_amount", &S::min_peg_out_amount),
        field("server_fee_percent_peg_in", &S::server_fee_percent_peg_in),
        field("server_fee_percent_peg_out", &S::server_fee_percent_peg_out),
        field("min_submit_amount", &S::min_submit_amount), field("price_band", &S::price_band),
        field("elements_fee_rate", &S::elements_fee_rate),
        field("bitcoin_fee_rates", &S::bitcoin_fee_rates), field("upload_url", &S::upload_url),
        field("policy_asset", &S::policy_asset),
        field("peg_out_bitcoin_tx_vsize", &S::peg_out_bitcoin_tx_vsize));
}

}  // namespace velmarin_api
