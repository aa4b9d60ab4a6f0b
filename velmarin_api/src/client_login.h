// The client's login, its devices, GAIDs and the server's local messages.
#pragma once

#include "velmarin_api/pending.h"

namespace velmarin_api {

// Not defined yet (pending.h).
using LoginClientRequest = PendingRequest<"LoginClientRequest">;
using LoginDealerRequest = PendingRequest<"LoginDealerRequest">;
using VerifyDeviceRequest = PendingRequest<"VerifyDeviceRequest">;
using RegisterDeviceRequest = PendingRequest<"RegisterDeviceRequest">;
using RegisterAddressesRequest = PendingRequest<"RegisterAddressesRequest">;
using UpdatePushTokenRequest = PendingRequest<"UpdatePushTokenRequest">;
using ResolveGaidRequest = PendingRequest<"ResolveGaidRequest">;
using GaidStatusRequest = PendingRequest<"GaidStatusRequest">;
using LoginClientResponse = PendingResult<"LoginClientResponse">;
using VerifyDeviceResponse = PendingResult<"VerifyDeviceResponse">;
using RegisterDeviceResponse = PendingResult<"RegisterDeviceResponse">;
using ResolveGaidResponse = PendingResult<"ResolveGaidResponse">;
using GaidStatusResponse = PendingResult<"GaidStatusResponse">;
using LocalMessageNotification = PendingResult<"LocalMessageNotification">;

}  // namespace velmarin_api
