// The PSETs of the older order-book orders and their signing.
#pragma once

#include "velmarin_api/pending.h"

namespace velmarin_api {

// Not defined yet (pending.h).
using PsetMakerRequest = PendingRequest<"PsetMakerRequest">;
using PsetTakerRequest = PendingRequest<"PsetTakerRequest">;
using SignOrderRequest = PendingRequest<"SignOrderRequest">;
using GetSignRequest = PendingRequest<"GetSignRequest">;
using GetSignResponse = PendingResult<"GetSignResponse">;
using SignNotification = PendingResult<"SignNotification">;

}  // namespace velmarin_api
