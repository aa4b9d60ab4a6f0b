// Authentication with the market server and the signed journal of the client's order events.
#pragma once

#include "velmarin_api/pending.h"

namespace velmarin_api::mkt {

// Not defined yet (pending.h).
using ChallengeRequest = PendingRequest<"mkt::ChallengeRequest">;
using ChallengeResponse = PendingResult<"mkt::ChallengeResponse">;
using RegisterRequest = PendingRequest<"mkt::RegisterRequest">;
using RegisterResponse = PendingResult<"mkt::RegisterResponse">;
using LoginRequest = PendingRequest<"mkt::LoginRequest">;
using LoginResponse = PendingResult<"mkt::LoginResponse">;
using AckRequest = PendingRequest<"mkt::AckRequest">;
using AckResponse = PendingResult<"mkt::AckResponse">;
using NewEventNotif = PendingResult<"mkt::NewEventNotif">;

}  // namespace velmarin_api::mkt
