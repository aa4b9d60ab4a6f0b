// The maker's side of a swap: the server asks the maker to sign its half of the PSET.
#pragma once

#include "velmarin_api/pending.h"

namespace velmarin_api::mkt {

// Not defined yet (pending.h).
using MakerSignRequest = PendingRequest<"mkt::MakerSignRequest">;
using MakerSignResponse = PendingResult<"mkt::MakerSignResponse">;
using MakerSignNotif = PendingResult<"mkt::MakerSignNotif">;

}  // namespace velmarin_api::mkt
