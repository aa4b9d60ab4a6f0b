// The server's assets and their market kinds.
#pragma once

#include "velmarin_api/pending.h"

namespace velmarin_api {

// Not defined yet (pending.h).
using AssetsRequestParam = PendingRequest<"AssetsRequestParam">;
using AssetsResponse = PendingResult<"AssetsResponse">;
using AmpAssetsResponse = PendingResult<"AmpAssetsResponse">;
using NewAssetNotification = PendingResult<"NewAssetNotification">;

}  // namespace velmarin_api
