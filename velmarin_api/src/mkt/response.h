// A market result: the payload of the server API's result "Market". A failed market request is
// answered with the server API's error object instead, outside "Market".
#pragma once

#include <concepts>
#include <cstddef>
#include <variant>

#include "platform/codec/src/json/enumeration.h"
#include "velmarin_api/src/mkt/history.h"
#include "velmarin_api/src/mkt/journal.h"
#include "velmarin_api/src/mkt/maker_signing.h"
#include "velmarin_api/src/mkt/market.h"
#include "velmarin_api/src/mkt/method.h"
#include "velmarin_api/src/mkt/order_utxo.h"
#include "velmarin_api/src/mkt/orders.h"
#include "velmarin_api/src/mkt/quote.h"

namespace velmarin_api::mkt {

// `{"<method>":RESULT}`, the alternatives in the order of Method. Every result is a record, never
// null; one without fields reads from any object or from an empty array.
struct Response
    : std::variant<ListMarketsResponse, ChallengeResponse, RegisterResponse, LoginResponse,
                   SubscribeResponse, UnsubscribeResponse, AddUtxosResponse, RemoveUtxosResponse,
                   AddOrderResponse, EditOrderResponse, AddOfflineResponse, CancelOrderResponse,
                   ResolveGaidResponse, StartQuotesResponse, StopQuotesResponse, MakerSignResponse,
                   GetQuoteResponse, TakerSignResponse, GetOrderResponse, ChartSubResponse,
                   ChartUnsubResponse, LoadHistoryResponse, AckResponse, CheckOutpointsResponse,
                   BroadcastTxResponse> {
    using variant::variant;

    Method method() const { return static_cast<Method>(index()); }
};
static_assert(std::variant_size_v<Response::variant> == kMethodCount);

template <std::same_as<Response> Self>
constexpr auto json_enum(const Self*) {
    return codec::json::enumeration<Response>("mkt::Response", kMethodVariants);
}

}  // namespace velmarin_api::mkt
