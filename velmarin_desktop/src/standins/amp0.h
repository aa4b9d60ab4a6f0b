// Stand-in until the AMP0 addresses are built: the session's address request.
#pragma once

#include "velmarin_wallet/amp0/session.h"

namespace velmarin_desktop::standins {

// Stand-in for Amp0::request_address: the session asks the service for a new address and later
// reports it as an Address event under `id`. Until then nothing is asked and nothing answers.
inline void request_address(velmarin_wallet::amp0::Amp0&, velmarin_wallet::amp0::ReqId,
                            velmarin_wallet::amp0::Effects&) {}

}  // namespace velmarin_desktop::standins
