// The request catalogue: every method of the server API with its request payload.
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <utility>
#include <variant>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/enumeration.h"
#include "velmarin_api/src/asset_details.h"
#include "velmarin_api/src/assets.h"
#include "velmarin_api/src/client_login.h"
#include "velmarin_api/src/method.h"
#include "velmarin_api/src/mkt/request.h"
#include "velmarin_api/src/order_book.h"
#include "velmarin_api/src/order_signing.h"
#include "velmarin_api/src/peg.h"
#include "velmarin_api/src/price_streams.h"
#include "velmarin_api/src/prices.h"
#include "velmarin_api/src/subscribed_value.h"
#include "velmarin_api/src/swap_sessions.h"

namespace velmarin_api {

// `{"<Method>":PAYLOAD}`. A method without payload holds std::monostate and is written with
// null; "Assets" and "AmpAssets" write null when they carry no parameter. The alternatives stand
// in the order of Method. Written only.
struct Request
    : std::variant<std::monostate,                     // Ping
                   std::monostate,                     // ServerStatus
                   std::optional<AssetsRequestParam>,  // Assets
                   std::optional<AssetsRequestParam>,  // AmpAssets
                   PegFeeRequest, PegRequest, PegStatusRequest, PegReturnAddressRequest,
                   PegEditRequest, PriceUpdateBroadcastRequest, PriceUpdateSubscribeRequest,
                   LoginClientRequest, LoginDealerRequest, VerifyDeviceRequest,
                   RegisterDeviceRequest, RegisterAddressesRequest, UpdatePushTokenRequest,
                   LoadPricesRequest, CancelPricesRequest,
                   std::monostate,  // PortfolioPrices
                   std::monostate,  // ConversionRates
                   SubmitRequest, EditRequest, CancelRequest, LoginRequest, SubscribeRequest,
                   UnsubscribeRequest, LinkRequest, PsetMakerRequest, PsetTakerRequest,
                   SignOrderRequest, GetSignRequest, ResolveGaidRequest, GaidStatusRequest,
                   AssetDetailsRequest, BroadcastPriceStreamRequest, SubscribePriceStreamRequest,
                   UnsubscribePriceStreamRequest, StartSwapWebRequest, StartSwapClientRequest,
                   StartSwapDealerRequest, SignedSwapClientRequest, SignedSwapDealerRequest,
                   MarketDataSubscribeRequest, MarketDataUnsubscribeRequest, SwapPricesRequest,
                   mkt::Request, SubscribeValueRequest, UnsubscribeValueRequest> {
    using variant::variant;

    // The request of method M from its payload: Request::make<Method::Ping>(),
    // Request::make<Method::Assets>(std::nullopt).
    template <Method M, class... A>
    static Request make(A&&... payload) {
        return Request(std::in_place_index<static_cast<std::size_t>(M)>,
                       std::forward<A>(payload)...);
    }

    Method method() const { return static_cast<Method>(index()); }
};
static_assert(std::variant_size_v<Request::variant> == kMethodCount);

template <std::same_as<Request> Self>
constexpr auto json_enum(const Self*) {
    return codec::json::enumeration<Request>("Request", kMethodVariants);
}

}  // namespace velmarin_api
