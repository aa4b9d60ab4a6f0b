// Values that the server pushes while they are subscribed to: peg limits, fees, balances.
#pragma once

#include "velmarin_api/pending.h"

namespace velmarin_api {

// Not defined yet (pending.h).
using SubscribeValueRequest = PendingRequest<"SubscribeValueRequest">;
using UnsubscribeValueRequest = PendingRequest<"UnsubscribeValueRequest">;
using SubscribeValueResponse = PendingResult<"SubscribeValueResponse">;
using UnsubscribeValueResponse = PendingResult<"UnsubscribeValueResponse">;
using SubscribedValueNotification = PendingResult<"SubscribedValueNotification">;

}  // namespace velmarin_api
