// Between PublicKey and libsecp256k1's opaque 64-byte point, for the curve layer's own sources
// (which include the library's header; this one does not).
#pragma once

#include "platform/secp/src/keys.h"

namespace secp::detail {

struct PointAccess {
    // Fills `point` with the library's form of `key`.
    static void load(const PublicKey& key, unsigned char (&point)[64]);
    // The key of a point that the library produced.
    static PublicKey store(const unsigned char (&point)[64]);
};

}  // namespace secp::detail
