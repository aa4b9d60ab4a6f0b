/*
 * Makes and checks BIP-340 signatures by loading the wrapped keys into the library's structs for
 * each call. Signing reports no error, since a Keypair holds a valid secret key and a refusal
 * would be a broken invariant; verification returns an error for a signature that does not hold
 * and asserts only on the key.
 */
#include "platform/secp/src/schnorr.h"

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include "platform/base/src/assert.h"
#include "platform/base/src/secret.h"
#include "platform/secp/src/context.h"

namespace secp {

using detail::context;

SchnorrSignature sign_schnorr(const Keypair& keypair, base::ByteSpan message,
                              const base::ByteArray<32>& aux_rand) {
    // Held in a Secret because the library's key pair contains the secret key.
    base::Secret<secp256k1_keypair> pair;
    VM_ASSERT(secp256k1_keypair_create(context(), &pair.expose_mut(),
                                       keypair.secret_key().expose().data()) == 1,
              "a valid secret key forms a key pair");
    // The auxiliary data is only read, but the library's parameter block is not const.
    base::ByteArray<32> aux = aux_rand;
    // The initialiser leaves the nonce function null, which selects the BIP-340 one. `params`
    // keeps a pointer to `aux`, so `aux` must outlive the signing call.
    secp256k1_schnorrsig_extraparams params = SECP256K1_SCHNORRSIG_EXTRAPARAMS_INIT;
    params.ndata = aux.data();
    SchnorrSignature signature;
    VM_ASSERT(secp256k1_schnorrsig_sign_custom(context(), signature.data(), message.data(),
                                               message.size(), &pair.expose(), &params) == 1,
              "signing with a valid key pair succeeds");
    return signature;
}

std::expected<void, Error> verify_schnorr(const SchnorrSignature& signature, base::ByteSpan message,
                                          const XOnlyPublicKey& key) {
    secp256k1_xonly_pubkey point;
    VM_ASSERT(secp256k1_xonly_pubkey_parse(context(), &point, key.serialize().data()) == 1,
              "an x-only key holds a point on the curve");
    if (secp256k1_schnorrsig_verify(context(), signature.data(), message.data(), message.size(),
                                    &point) != 1) {
        return std::unexpected(Error{Error::Kind::IncorrectSignature});
    }
    return {};
}

}  // namespace secp
