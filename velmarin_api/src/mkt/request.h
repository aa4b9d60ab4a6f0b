// A market request: the payload of the server API's method "Market".
#pragma once

#include <concepts>
#include <cstddef>
#include <utility>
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

// `{"<method>":PAYLOAD}`, the alternatives in the order of Method. A method without data holds a
// record without fields and is written `{}`, never null as in the server API. Written only.
struct Request
    : std::variant<ListMarketsRequest, ChallengeRequest, RegisterRequest, LoginRequest,
                   SubscribeRequest, UnsubscribeRequest, AddUtxosRequest, RemoveUtxosRequest,
                   AddOrderRequest, EditOrderRequest, AddOfflineRequest, CancelOrderRequest,
                   ResolveGaidRequest, StartQuotesRequest, StopQuotesRequest, MakerSignRequest,
                   GetQuoteRequest, TakerSignRequest, GetOrderRequest, ChartSubRequest,
                   ChartUnsubRequest, LoadHistoryRequest, AckRequest, CheckOutpointsRequest,
                   BroadcastTxRequest> {
    using variant::variant;

    Method method() const { return static_cast<Method>(index()); }
};
static_assert(std::variant_size_v<Request::variant> == kMethodCount);

template <std::same_as<Request> Self>
constexpr auto json_enum(const Self*) {
    return codec::json::enumeration<Request>("mkt::Request", kMethodVariants);
}

}  // namespace velmarin_api::mkt
