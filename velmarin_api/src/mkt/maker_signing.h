// The maker's side of a swap: the server asks the maker to sign the swap's PSET, which fills some
// of the maker's orders, and the maker sends it back signed.
//
// PSETs travel as the same base64 text as in the taker's flow; these records carry the text
// unchanged.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/record.h"
#include "velmarin_api/src/mkt/market.h"
#include "velmarin_types/src/normal_float.h"

namespace velmarin_api::mkt {

// One of the client's orders that the swap fills, and how much of it.
struct MakerSwapInfo {
    OrdId order_id;
    velmarin_types::normal_float::NormalFloat price;
    std::uint64_t base_amount = 0;
    std::uint64_t quote_amount = 0;
    friend bool operator==(const MakerSwapInfo&, const MakerSwapInfo&) = default;
};
template <std::same_as<MakerSwapInfo> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    using R = MakerSwapInfo;
    return codec::json::record<R>("MakerSwapInfo", field("order_id", &R::order_id),
                                  field("price", &R::price), field("base_amount", &R::base_amount),
                                  field("quote_amount", &R::quote_amount));
}

// "maker_sign" (notification): the swap of quote `quote_id` to sign.
struct MakerSignNotif {
    QuoteId quote_id;
    std::vector<MakerSwapInfo> orders;  // in the server's order
    std::string pset;
    friend bool operator==(const MakerSignNotif&, const MakerSignNotif&) = default;
};
template <std::same_as<MakerSignNotif> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<MakerSignNotif>(
        "MakerSignNotif", field("quote_id", &MakerSignNotif::quote_id),
        field("orders", &MakerSignNotif::orders), field("pset", &MakerSignNotif::pset));
}

// "maker_sign" (method): the notification's PSET with the client's signatures added.
struct MakerSignRequest {
    QuoteId quote_id;
    std::string pset;
};
template <std::same_as<MakerSignRequest> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<MakerSignRequest>("MakerSignRequest",
                                                 field("quote_id", &MakerSignRequest::quote_id),
                                                 field("pset", &MakerSignRequest::pset));
}

struct MakerSignResponse {
    friend bool operator==(const MakerSignResponse&, const MakerSignResponse&) = default;
};
template <std::same_as<MakerSignResponse> Self>
constexpr auto json_record(const Self*) {
    return codec::json::record<MakerSignResponse>("MakerSignResponse");
}

}  // namespace velmarin_api::mkt
