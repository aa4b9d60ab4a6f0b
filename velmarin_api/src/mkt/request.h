// A market request: the payload of the method "Market".
#pragma once

#include "velmarin_api/pending.h"

namespace velmarin_api::mkt {

// Not defined yet (pending.h).
using Request = PendingRequest<"mkt::Request">;

}  // namespace velmarin_api::mkt
