// The AMP0 service's key of one subaccount: the service's root key derived publicly along 3,
// the wallet's gait path in 16-bit steps, and the subaccount's pointer.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/extended_key.h"
#include "velmarin_wallet/src/amp0/error.h"
#include "velmarin_wallet/src/network.h"

namespace velmarin_wallet::amp0 {

// 3, one big-endian 16-bit step per two bytes of `gait_path` (an even number of bytes), then
// `pointer`; every step unhardened. 34 steps for a 64-byte gait path.
std::vector<std::uint32_t> service_path(base::ByteSpan gait_path, std::uint32_t pointer);

// The service's extended public key for the subaccount `pointer` of the wallet whose gait path
// the service reported as `gait_path` (hex). Protocol errors: "invalid gait_path" (odd length or
// not hex), "invalid gait_path size" (an odd number of bytes), "no service key for the network",
// "no service chain code for the network", "service xpub derivation failed: {why}".
std::expected<bitcoin::Xpub, Error> derive_service_xpub(network::Network network,
                                                        std::string_view gait_path,
                                                        std::uint32_t pointer);

}  // namespace velmarin_wallet::amp0
