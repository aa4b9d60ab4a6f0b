// Stand-in until the AMP0 addresses and co-signing are built: the session's address request and
// the co-sign request that the application core sends.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "platform/elements/pset.h"
#include "velmarin_wallet/amp0/session.h"
#include "velmarin_wallet/network.h"

namespace velmarin_desktop::standins {

// Stand-in for Amp0::request_address: the session asks the service for a new address and later
// reports it as an Address event under `id`. Until then nothing is asked and nothing answers.
inline void request_address(velmarin_wallet::amp0::Amp0&, velmarin_wallet::amp0::ReqId,
                            velmarin_wallet::amp0::Effects&) {}

namespace cosign {

// Stand-in for velmarin_wallet::amp0::cosign::Request.
struct Request {
    velmarin_wallet::network::Network network = velmarin_wallet::network::Network::Mainnet;
    elements::Pset pset;
    std::vector<std::string> blinding_nonces;
};

// Stand-in for velmarin_wallet::amp0::cosign::request: no co-sign request can be built yet.
inline std::expected<Request, std::string> request(velmarin_wallet::network::Network,
                                                   const elements::Pset&,
                                                   const std::vector<std::string>&) {
    return std::unexpected(std::string("AMP0 co-signing is not available in this build"));
}

}  // namespace cosign

}  // namespace velmarin_desktop::standins
