// The result catalogue: every method of the server API with its result payload.
#pragma once

#include <concepts>
#include <cstddef>
#include <utility>
#include <variant>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/enumeration.h"
#include "velmarin_api/src/asset_details.h"
#include "velmarin_api/src/assets.h"
#include "velmarin_api/src/client_login.h"
#include "velmarin_api/src/method.h"
#include "velmarin_api/src/mkt/response.h"
#include "velmarin_api/src/order_book.h"
#include "velmarin_api/src/order_signing.h"
#include "velmarin_api/src/peg.h"
#include "velmarin_api/src/price_streams.h"
#include "velmarin_api/src/prices.h"
#include "velmarin_api/src/server_status.h"
#include "velmarin_api/src/subscribed_value.h"
#include "velmarin_api/src/void.h"

namespace velmarin_api {

// `{"<Method>":RESULT}`, the alternatives in the order of Method. Twenty methods answer with the
// empty result, null on the wire; the position tells them apart (method()).
struct Response
    : std::variant<
          EmptyResult,  // Ping
          ServerStatus, AssetsResponse, AmpAssetsResponse, PegFeeResponse, PegResponse, PegStatus,
          EmptyResult,  // PegReturnAddress
          EmptyResult,  // PegEdit
          EmptyResult,  // PriceUpdateBroadcast
          EmptyResult,  // PriceUpdateSubscribe
          LoginClientResponse,
          EmptyResult,  // LoginDealer
          VerifyDeviceResponse, RegisterDeviceResponse,
          EmptyResult,  // RegisterAddresses
          EmptyResult,  // UpdatePushToken
          LoadPricesResponse,
          EmptyResult,  // CancelPrices
          PortfolioPricesResponse, ConversionRatesResponse, SubmitResponse,
          EmptyResult,  // Edit
          EmptyResult,  // Cancel
          LoginResponse, SubscribeResponse, UnsubscribeResponse, LinkResponse,
          EmptyResult,  // PsetMaker
          EmptyResult,  // PsetTaker
          EmptyResult,  // Sign
          GetSignResponse, ResolveGaidResponse, GaidStatusResponse, AssetDetailsResponse,
          EmptyResult,  // BroadcastPriceStream
          SubscribePriceStreamResponse,
          EmptyResult,  // UnsubscribePriceStream
          StartSwapWebResponse, StartSwapClientResponse,
          EmptyResult,  // StartSwapDealer
          EmptyResult,  // SignedSwapClient
          EmptyResult,  // SignedSwapDealer
          MarketDataSubscribeResponse,
          EmptyResult,  // MarketDataUnsubscribe
          SwapPricesResponse, mkt::Response, SubscribeValueResponse, UnsubscribeValueResponse> {
    using variant::variant;

    // The result of method M from its payload: Response::make<Method::Ping>().
    template <Method M, class... A>
    static Response make(A&&... payload) {
        return Response(std::in_place_index<static_cast<std::size_t>(M)>,
                        std::forward<A>(payload)...);
    }

    Method method() const { return static_cast<Method>(index()); }
};
static_assert(std::variant_size_v<Response::variant> == kMethodCount);

template <std::same_as<Response> Self>
constexpr auto json_enum(const Self*) {
    return codec::json::enumeration<Response>("Response", kMethodVariants);
}

}  // namespace velmarin_api
