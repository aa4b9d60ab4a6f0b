/*
 * Derives blinding keys by chained HMACs: from_seed makes one master key from the seed, and
 * blinding_private_key combines that key with an output script, giving the same result for the
 * same script each time.
 */
#include "platform/bitcoin/src/slip77.h"

#include <algorithm>

#include "platform/crypto/src/hmac.h"

namespace bitcoin {

MasterBlindingKey MasterBlindingKey::from_seed(base::ByteSpan seed) {
    auto root = crypto::hmac_sha512(base::to_bytes("Symmetric key seed"), seed);
    base::Bytes label{0x00};
    base::append(label, base::to_bytes("SLIP-0077"));
    auto node = crypto::hmac_sha512(base::ByteSpan(root.bytes).first(32), label);
    MasterBlindingKey out;
    // Bytes 32 to 63 of the node become the key; its first half is not used.
    std::copy_n(node.begin() + 32, 32, out.key.expose_mut().begin());
    base::secure_wipe(root.data(), root.size());
    base::secure_wipe(node.data(), node.size());
    return out;
}

std::expected<secp::SecretKey, Error> MasterBlindingKey::blinding_private_key(
    const Script& script) const {
    auto digest = crypto::hmac_sha256(key.expose().span(), script.span());
    base::Secret<base::ByteArray<32>> raw{base::ByteArray<32>(digest.bytes)};
    // Wiped before the range check, so the failing path leaves no copy in digest either.
    base::secure_wipe(digest.data(), digest.size());
    auto secret = secp::SecretKey::from_secret(std::move(raw));
    if (!secret) return std::unexpected(Error(Error::Kind::InvalidKey, secret.error().what()));
    return std::move(*secret);
}

}  // namespace bitcoin
