// The client's own orders and the public order book of a market.
#pragma once

#include "velmarin_api/pending.h"

namespace velmarin_api::mkt {

// Not defined yet (pending.h).
using SubscribeRequest = PendingRequest<"mkt::SubscribeRequest">;
using SubscribeResponse = PendingResult<"mkt::SubscribeResponse">;
using UnsubscribeRequest = PendingRequest<"mkt::UnsubscribeRequest">;
using UnsubscribeResponse = PendingResult<"mkt::UnsubscribeResponse">;
using AddOrderRequest = PendingRequest<"mkt::AddOrderRequest">;
using AddOrderResponse = PendingResult<"mkt::AddOrderResponse">;
using EditOrderRequest = PendingRequest<"mkt::EditOrderRequest">;
using EditOrderResponse = PendingResult<"mkt::EditOrderResponse">;
using AddOfflineRequest = PendingRequest<"mkt::AddOfflineRequest">;
using AddOfflineResponse = PendingResult<"mkt::AddOfflineResponse">;
using CancelOrderRequest = PendingRequest<"mkt::CancelOrderRequest">;
using CancelOrderResponse = PendingResult<"mkt::CancelOrderResponse">;
using GetOrderRequest = PendingRequest<"mkt::GetOrderRequest">;
using GetOrderResponse = PendingResult<"mkt::GetOrderResponse">;
using OwnOrderCreatedNotif = PendingResult<"mkt::OwnOrderCreatedNotif">;
using OwnOrderRemovedNotif = PendingResult<"mkt::OwnOrderRemovedNotif">;
using PublicOrderCreatedNotif = PendingResult<"mkt::PublicOrderCreatedNotif">;
using PublicOrderRemovedNotif = PendingResult<"mkt::PublicOrderRemovedNotif">;

}  // namespace velmarin_api::mkt
