/*
 * Reads and writes public keys while remembering which encoding they came in, so that parsing and
 * then serialising gives back the same bytes.
 */
#include "platform/bitcoin/src/public_key.h"

#include <algorithm>

namespace bitcoin {

std::expected<PublicKey, Error> PublicKey::parse(base::ByteSpan bytes) {
    // The curve library also reads the hybrid forms (06, 07), which would not write back.
    if (bytes.size() == 65 && bytes[0] != 0x04) {
        return std::unexpected(Error(Error::Kind::InvalidKey, "malformed public key"));
    }
    auto key = secp::PublicKey::parse(bytes);
    if (!key) return std::unexpected(Error(Error::Kind::InvalidKey, key.error().what()));
    return PublicKey{*key, bytes.size() == 33};
}

base::Bytes PublicKey::serialize() const {
    if (compressed) return key.serialize().to_vector();
    return key.serialize_uncompressed().to_vector();
}

// Compressed keys sort before uncompressed ones, since their first byte is 02 or 03 against 04;
// the same point in both forms counts as two different keys.
std::strong_ordering operator<=>(const PublicKey& a, const PublicKey& b) {
    const base::Bytes x = a.serialize();
    const base::Bytes y = b.serialize();
    return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
}

}  // namespace bitcoin
