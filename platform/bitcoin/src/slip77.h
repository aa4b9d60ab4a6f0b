// SLIP-77 blinding keys: the master blinding key of a seed, and the blinding private key that
// it gives each output script.
#pragma once

#include <expected>
#include <ostream>

#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/bitcoin/src/error.h"
#include "platform/bitcoin/src/script.h"
#include "platform/secp/src/keys.h"

namespace bitcoin {

struct MasterBlindingKey {
    base::Secret<base::ByteArray<32>> key;

    // The last 32 bytes of HMAC-SHA512 keyed with the first half of the seed's SLIP-21 root
    // (HMAC-SHA512 keyed with "Symmetric key seed") over 0x00 ‖ "SLIP-0077".
    static MasterBlindingKey from_seed(base::ByteSpan seed);

    // HMAC-SHA256 keyed with the master key over the script's bytes, as a secret key;
    // InvalidKey in the negligible case that it is out of range.
    std::expected<secp::SecretKey, Error> blinding_private_key(const Script& script) const;

    friend bool operator==(const MasterBlindingKey&, const MasterBlindingKey&) = default;
    friend std::ostream& operator<<(std::ostream& out, const MasterBlindingKey&) {
        return out << "<hidden>";
    }
};

}  // namespace bitcoin
