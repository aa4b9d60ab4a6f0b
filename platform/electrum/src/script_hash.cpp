/*
 * Computes script hashes with SHA-256 and converts them to and from hex, reversing the bytes in
 * both directions so that text survives a round trip.
 */
#include "platform/electrum/src/script_hash.h"

#include "platform/crypto/src/hash.h"

namespace electrum {

std::string ScriptHash::to_string() const {
    return base::to_hex_reversed(span());
}

std::expected<ScriptHash, base::HexError> ScriptHash::parse(std::string_view text) {
    return base::from_hex_fixed<ScriptHash>(text, /*reversed=*/true);
}

ScriptHash script_hash(base::ByteSpan script) {
    return ScriptHash(crypto::sha256(script).bytes);
}

}  // namespace electrum
