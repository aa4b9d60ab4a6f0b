// An asset's supply statistics and chart summary.
#pragma once

#include "velmarin_api/pending.h"

namespace velmarin_api {

// Not defined yet (pending.h).
using AssetDetailsRequest = PendingRequest<"AssetDetailsRequest">;
using AssetDetailsResponse = PendingResult<"AssetDetailsResponse">;

}  // namespace velmarin_api
