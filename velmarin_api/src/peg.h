// Peg-in and peg-out orders and the states of their deposits.
#pragma once

#include "velmarin_api/pending.h"

namespace velmarin_api {

// Not defined yet (pending.h).
using PegFeeRequest = PendingRequest<"PegFeeRequest">;
using PegRequest = PendingRequest<"PegRequest">;
using PegStatusRequest = PendingRequest<"PegStatusRequest">;
using PegReturnAddressRequest = PendingRequest<"PegReturnAddressRequest">;
using PegEditRequest = PendingRequest<"PegEditRequest">;
using PegFeeResponse = PendingResult<"PegFeeResponse">;
using PegResponse = PendingResult<"PegResponse">;
using PegStatus = PendingResult<"PegStatus">;

}  // namespace velmarin_api
