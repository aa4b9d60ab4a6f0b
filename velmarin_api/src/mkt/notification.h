// A market notification: the payload of the server API's notification "Market".
#pragma once

#include <concepts>
#include <variant>

#include "platform/codec/src/json/enumeration.h"
#include "velmarin_api/src/mkt/history.h"
#include "velmarin_api/src/mkt/journal.h"
#include "velmarin_api/src/mkt/maker_signing.h"
#include "velmarin_api/src/mkt/market.h"
#include "velmarin_api/src/mkt/order_utxo.h"
#include "velmarin_api/src/mkt/orders.h"
#include "velmarin_api/src/mkt/quote.h"

namespace velmarin_api::mkt {

// `{"<kind>":PAYLOAD}`, kinds in snake_case. "maker_sign" is also a method; where it stands
// (under "Ok" or under "Notification") tells the two apart.
struct Notification
    : std::variant<MarketAddedNotif, MarketRemovedNotif, UtxoAddedNotif, UtxoRemovedNotif,
                   OwnOrderCreatedNotif, OwnOrderRemovedNotif, PublicOrderCreatedNotif,
                   PublicOrderRemovedNotif, QuoteNotif, MakerSignNotif, MarketPriceNotif,
                   ChartUpdateNotif, HistoryUpdatedNotif, NewEventNotif, TxBroadcastNotif> {
    using variant::variant;
};

// The unnamed pointer serves only to select this overload by type; its value is never read. The
// constraint admits exactly Notification, so a pointer to another type, even one derived from it,
// does not match.
template <std::same_as<Notification> Self>
constexpr auto json_enum(const Self*) {
    using codec::json::newtype;
    // The entries name no payload types, so position alone links them to the variant's
    // alternatives: "maker_sign" is at index 9, as is MakerSignNotif. Both lists must change
    // together. Swapping "utxo_added" and "utxo_removed" would be hard to notice, because their
    // payloads have the same fields and would still be read, but with the opposite meaning.
    return codec::json::enumeration<Notification>(
        "mkt::Notification",
        {newtype("market_added", "MarketAdded"), newtype("market_removed", "MarketRemoved"),
         newtype("utxo_added", "UtxoAdded"), newtype("utxo_removed", "UtxoRemoved"),
         newtype("own_order_created", "OwnOrderCreated"),
         newtype("own_order_removed", "OwnOrderRemoved"),
         newtype("public_order_created", "PublicOrderCreated"),
         newtype("public_order_removed", "PublicOrderRemoved"), newtype("quote", "Quote"),
         newtype("maker_sign", "MakerSign"), newtype("market_price", "MarketPrice"),
         newtype("chart_update", "ChartUpdate"), newtype("history_updated", "HistoryUpdated"),
         newtype("new_event", "NewEvent"), newtype("tx_broadcast", "TxBroadcast")});
}

}  // namespace velmarin_api::mkt
