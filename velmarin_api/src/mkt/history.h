// The client's trade history and the price charts of the markets.
#pragma once

#include "velmarin_api/pending.h"

namespace velmarin_api::mkt {

// Not defined yet (pending.h).
using ChartSubRequest = PendingRequest<"mkt::ChartSubRequest">;
using ChartSubResponse = PendingResult<"mkt::ChartSubResponse">;
using ChartUnsubRequest = PendingRequest<"mkt::ChartUnsubRequest">;
using ChartUnsubResponse = PendingResult<"mkt::ChartUnsubResponse">;
using LoadHistoryRequest = PendingRequest<"mkt::LoadHistoryRequest">;
using LoadHistoryResponse = PendingResult<"mkt::LoadHistoryResponse">;
using ChartUpdateNotif = PendingResult<"mkt::ChartUpdateNotif">;
using HistoryUpdatedNotif = PendingResult<"mkt::HistoryUpdatedNotif">;

}  // namespace velmarin_api::mkt
