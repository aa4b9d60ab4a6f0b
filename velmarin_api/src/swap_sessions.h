// The older swap sessions between client, dealer and server.
#pragma once

#include "velmarin_api/pending.h"

namespace velmarin_api {

// Not defined yet (pending.h).
using StartSwapWebRequest = PendingRequest<"StartSwapWebRequest">;
using StartSwapClientRequest = PendingRequest<"StartSwapClientRequest">;
using StartSwapDealerRequest = PendingRequest<"StartSwapDealerRequest">;
using SignedSwapClientRequest = PendingRequest<"SignedSwapClientRequest">;
using SignedSwapDealerRequest = PendingRequest<"SignedSwapDealerRequest">;
using StartSwapWebResponse = PendingResult<"StartSwapWebResponse">;
using StartSwapClientResponse = PendingResult<"StartSwapClientResponse">;
using StartSwapDealerNotification = PendingResult<"StartSwapDealerNotification">;
using BlindedSwapClientNotification = PendingResult<"BlindedSwapClientNotification">;
using BlindedSwapDealerNotification = PendingResult<"BlindedSwapDealerNotification">;
using SwapDoneNotification = PendingResult<"SwapDoneNotification">;

}  // namespace velmarin_api
