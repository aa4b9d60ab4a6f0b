// The notification catalogue: what the server pushes without being asked.
#pragma once

#include <concepts>
#include <variant>

#include "platform/codec/src/json/enumeration.h"
#include "velmarin_api/src/assets.h"
#include "velmarin_api/src/client_login.h"
#include "velmarin_api/src/mkt/notification.h"
#include "velmarin_api/src/order_book.h"
#include "velmarin_api/src/order_signing.h"
#include "velmarin_api/src/peg.h"
#include "velmarin_api/src/price_streams.h"
#include "velmarin_api/src/prices.h"
#include "velmarin_api/src/server_status.h"
#include "velmarin_api/src/subscribed_value.h"
#include "velmarin_api/src/swap_sessions.h"

namespace velmarin_api {

// `{"<Kind>":PAYLOAD}`; every notification carries a payload. Several reuse the record of a
// method's result: ServerStatus, PegStatus, UpdatePrices (LoadPricesResponse) and
// UpdatePriceStream (SubscribePriceStreamResponse).
struct Notification
    : std::variant<ServerStatus, PegStatus, PriceUpdateNotification, LocalMessageNotification,
                   LoadPricesResponse, OrderCreatedNotification, OrderRemovedNotification,
                   SignNotification, CompleteNotification, SubscribePriceStreamResponse,
                   StartSwapDealerNotification, BlindedSwapClientNotification,
                   BlindedSwapDealerNotification, SwapDoneNotification, NewAssetNotification,
                   MarketDataUpdateNotification, NewSwapPriceNotification, mkt::Notification,
                   SubscribedValueNotification> {
    using variant::variant;
};

// Found by overload on the pointer's type: the parameter is unnamed and never read, so it serves
// only to select this table. Because Self must be exactly Notification, a type derived from it
// does not pick the table up by conversion.
template <std::same_as<Notification> Self>
constexpr auto json_enum(const Self*) {
    using codec::json::newtype;
    // The names carry no type, so position alone ties each to an alternative of the variant: index
    // 0 is ServerStatus, index 4 pairs LoadPricesResponse with "UpdatePrices", and index 17 pairs
    // mkt::Notification with "Market". Both lists have 19 entries. Add, remove or move an entry in
    // both at the same place; swapping two names here would still compile but would tie each
    // payload to the other's kind.
    return codec::json::enumeration<Notification>(
        "Notification", {newtype("ServerStatus"), newtype("PegStatus"), newtype("PriceUpdate"),
                         newtype("LocalMessage"), newtype("UpdatePrices"), newtype("OrderCreated"),
                         newtype("OrderRemoved"), newtype("Sign"), newtype("Complete"),
                         newtype("UpdatePriceStream"), newtype("StartSwapDealer"),
                         newtype("BlindedSwapClient"), newtype("BlindedSwapDealer"),
                         newtype("SwapDone"), newtype("NewAsset"), newtype("MarketDataUpdate"),
                         newtype("NewSwapPrice"), newtype("Market"), newtype("SubscribedValue")});
}

}  // namespace velmarin_api
