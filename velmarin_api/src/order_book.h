// The older order-book orders.
#pragma once

#include "velmarin_api/pending.h"

namespace velmarin_api {

// Not defined yet (pending.h).
using SubmitRequest = PendingRequest<"SubmitRequest">;
using EditRequest = PendingRequest<"EditRequest">;
using CancelRequest = PendingRequest<"CancelRequest">;
using LoginRequest = PendingRequest<"LoginRequest">;
using SubscribeRequest = PendingRequest<"SubscribeRequest">;
using UnsubscribeRequest = PendingRequest<"UnsubscribeRequest">;
using LinkRequest = PendingRequest<"LinkRequest">;
using SubmitResponse = PendingResult<"SubmitResponse">;
using LoginResponse = PendingResult<"LoginResponse">;
using SubscribeResponse = PendingResult<"SubscribeResponse">;
using UnsubscribeResponse = PendingResult<"UnsubscribeResponse">;
using LinkResponse = PendingResult<"LinkResponse">;
using OrderCreatedNotification = PendingResult<"OrderCreatedNotification">;
using OrderRemovedNotification = PendingResult<"OrderRemovedNotification">;
using CompleteNotification = PendingResult<"CompleteNotification">;

}  // namespace velmarin_api
