// Dealer price streams, market data and swap prices.
#pragma once

#include "velmarin_api/pending.h"

namespace velmarin_api {

// Not defined yet (pending.h).
using BroadcastPriceStreamRequest = PendingRequest<"BroadcastPriceStreamRequest">;
using SubscribePriceStreamRequest = PendingRequest<"SubscribePriceStreamRequest">;
using UnsubscribePriceStreamRequest = PendingRequest<"UnsubscribePriceStreamRequest">;
using MarketDataSubscribeRequest = PendingRequest<"MarketDataSubscribeRequest">;
using MarketDataUnsubscribeRequest = PendingRequest<"MarketDataUnsubscribeRequest">;
using SwapPricesRequest = PendingRequest<"SwapPricesRequest">;
using SubscribePriceStreamResponse = PendingResult<"SubscribePriceStreamResponse">;
using MarketDataSubscribeResponse = PendingResult<"MarketDataSubscribeResponse">;
using MarketDataUpdateNotification = PendingResult<"MarketDataUpdateNotification">;
using SwapPricesResponse = PendingResult<"SwapPricesResponse">;
using NewSwapPriceNotification = PendingResult<"NewSwapPriceNotification">;

}  // namespace velmarin_api
