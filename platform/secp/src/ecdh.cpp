/*
 * Multiplies a public point by a secret key and hashes the result into a shared secret.
 */
#include "platform/secp/src/ecdh.h"

#include <secp256k1.h>
#include <secp256k1_ecdh.h>

#include "platform/base/src/assert.h"
#include "platform/secp/src/context.h"
#include "platform/secp/src/point.h"

namespace secp {

SharedSecret ecdh(const PublicKey& point, const SecretKey& scalar) {
    secp256k1_pubkey raw;
    detail::PointAccess::load(point, raw.data);
    SharedSecret out;
    // The two null arguments select the library's default hash; the output is written directly
    // into the Secret wrapper.
    VM_ASSERT(secp256k1_ecdh(detail::context(), out.expose_mut().data(), &raw,
                             scalar.expose().data(), nullptr, nullptr) == 1,
              "ECDH with a valid secret key succeeds");
    return out;
}

}  // namespace secp
