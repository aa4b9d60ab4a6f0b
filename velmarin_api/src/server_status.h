// The server's status and its fee rates.
#pragma once

#include "velmarin_api/pending.h"

namespace velmarin_api {

// Not defined yet (pending.h).
using ServerStatus = PendingResult<"ServerStatus">;

}  // namespace velmarin_api
