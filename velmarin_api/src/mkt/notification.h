// A market notification: the payload of the notification "Market".
#pragma once

#include "velmarin_api/pending.h"

namespace velmarin_api::mkt {

// Not defined yet (pending.h).
using Notification = PendingResult<"mkt::Notification">;

}  // namespace velmarin_api::mkt
