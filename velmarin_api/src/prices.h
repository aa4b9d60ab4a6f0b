// Asset price feeds, portfolio prices and currency conversion rates.
#pragma once

#include "velmarin_api/pending.h"

namespace velmarin_api {

// Not defined yet (pending.h).
using PriceUpdateBroadcastRequest = PendingRequest<"PriceUpdateBroadcastRequest">;
using PriceUpdateSubscribeRequest = PendingRequest<"PriceUpdateSubscribeRequest">;
using LoadPricesRequest = PendingRequest<"LoadPricesRequest">;
using CancelPricesRequest = PendingRequest<"CancelPricesRequest">;
using PriceUpdateNotification = PendingResult<"PriceUpdateNotification">;
using LoadPricesResponse = PendingResult<"LoadPricesResponse">;
using PortfolioPricesResponse = PendingResult<"PortfolioPricesResponse">;
using ConversionRatesResponse = PendingResult<"ConversionRatesResponse">;

}  // namespace velmarin_api
