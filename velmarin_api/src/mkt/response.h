// A market result: the payload of the result "Market".
#pragma once

#include "velmarin_api/pending.h"

namespace velmarin_api::mkt {

// Not defined yet (pending.h).
using Response = PendingResult<"mkt::Response">;

}  // namespace velmarin_api::mkt
