// Private keys in wallet import format (base58check of a version byte, the 32-byte key and, for a
// key whose public key is written compressed, a 0x01), as descriptors may carry them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/src/secret.h"
#include "platform/bitcoin/src/network.h"
#include "platform/secp/src/keys.h"

namespace descriptor {

struct WifKey {
    secp::SecretKey key;
    bool compressed = true;
    bitcoin::NetworkKind network = bitcoin::NetworkKind::Main;
};

// The key of a WIF text (version 0x80 for the main network, 0xef for the test networks), or
// nothing when the text is not one.
std::optional<WifKey> parse_wif(std::string_view text);

base::Secret<std::string> to_wif(const secp::SecretKey& key, bool compressed,
                                 bitcoin::NetworkKind network);

}  // namespace descriptor
