/*
 * Signs a digest once with the RFC 6979 nonce and returns the signature whatever the size of r.
 * The result comes from the library struct by way of its compact bytes.
 */
#include "platform/secp/src/ecdsa_rfc6979.h"

#include <secp256k1.h>

#include "platform/base/src/assert.h"
#include "platform/secp/src/context.h"

namespace secp {

EcdsaSignature sign_ecdsa_rfc6979(const SecretKey& key, const base::ByteArray<32>& digest) {
    secp256k1_ecdsa_signature sig;
    VM_ASSERT(secp256k1_ecdsa_sign(detail::context(), &sig, digest.data(), key.expose().data(),
                                   secp256k1_nonce_function_rfc6979, nullptr) == 1,
              "signing with a valid secret key succeeds");
    base::ByteArray<64> compact;
    VM_ASSERT(
        secp256k1_ecdsa_signature_serialize_compact(detail::context(), compact.data(), &sig) == 1,
        "a signature serialises");
    // The constructor that takes raw bytes is private to EcdsaSignature and its friend sign_ecdsa,
    // so this signer uses the public parser, whose range check the library's own output meets.
    auto signature = EcdsaSignature::parse_compact(compact.span());
    VM_ASSERT(signature.has_value(), "a signature of the library holds values below the order");
    return *signature;
}

}  // namespace secp
