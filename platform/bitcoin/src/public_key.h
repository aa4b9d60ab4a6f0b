// A public key as Bitcoin scripts and PSBTs carry it: a point in its compressed or its
// uncompressed SEC1 form, and which of the two it was written in.
#pragma once

#include <compare>
#include <expected>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/error.h"
#include "platform/secp/src/keys.h"

namespace bitcoin {

struct PublicKey {
    secp::PublicKey key;
    bool compressed = true;

    // 33 or 65 bytes of a point on the curve, else InvalidKey.
    static std::expected<PublicKey, Error> parse(base::ByteSpan bytes);
    // The 33 or 65 bytes, as the key was written.
    base::Bytes serialize() const;

    // Ordered by the serialised bytes, as keyed maps are written.
    friend std::strong_ordering operator<=>(const PublicKey& a, const PublicKey& b);
    friend bool operator==(const PublicKey&, const PublicKey&) = default;
};

}  // namespace bitcoin
