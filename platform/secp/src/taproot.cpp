/*
 * Derives tweaked Taproot keys along two paths that must agree: taproot_output_key starts from the
 * public key, taproot_tweak_keypair from the secret one. Both hash the untweaked x-only key in
 * taproot_tweak and add the tweak to the key taken with even y, so the same tag and root lead to
 * the same output key and parity.
 */
#include "platform/secp/src/taproot.h"

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>

#include "platform/base/src/assert.h"
#include "platform/base/src/secret.h"
#include "platform/secp/src/context.h"
#include "platform/secp/src/point.h"

namespace secp {

using detail::context;

std::expected<XOnlyPublicKey::WithParity, Error> xonly_tweak_add(const XOnlyPublicKey& key,
                                                                 const Scalar& tweak) {
    secp256k1_xonly_pubkey xonly;
    VM_ASSERT(secp256k1_xonly_pubkey_parse(context(), &xonly, key.serialize().data()) == 1,
              "an x-only key holds a point on the curve");
    secp256k1_pubkey tweaked;
    if (secp256k1_xonly_pubkey_tweak_add(context(), &tweaked, &xonly, tweak.data()) != 1) {
        return std::unexpected(Error{Error::Kind::InvalidTweak});
    }
    // The sum is a full point whose y may be odd, so its parity is returned beside x.
    return XOnlyPublicKey::from_public_key(detail::PointAccess::store(tweaked.data));
}

std::expected<Keypair, Error> keypair_tweak_add(const Keypair& keypair, const Scalar& tweak) {
    base::Secret<secp256k1_keypair> pair;
    VM_ASSERT(secp256k1_keypair_create(context(), &pair.expose_mut(),
                                       keypair.secret_key().expose().data()) == 1,
              "a valid secret key forms a key pair");
    // The library first negates a secret key whose public y is odd, to match the even y that
    // xonly_tweak_add assumes. SecretKey::tweak_add does not, and would give another key for such
    // pairs.
    if (secp256k1_keypair_xonly_tweak_add(context(), &pair.expose_mut(), tweak.data()) != 1) {
        return std::unexpected(Error{Error::Kind::InvalidTweak});
    }
    base::Secret<base::ByteArray<32>> secret;
    VM_ASSERT(secp256k1_keypair_sec(context(), secret.expose_mut().data(), &pair.expose()) == 1,
              "a key pair holds its secret key");
    auto key = SecretKey::from_secret(std::move(secret));
    VM_ASSERT(key.has_value(), "a tweaked key pair holds a valid secret key");
    // Built anew from the tweaked secret, so the x-only key and parity are those of the result.
    return Keypair(*key);
}

Scalar taproot_tweak(std::string_view tag, const XOnlyPublicKey& internal_key,
                     const std::optional<base::ByteArray<32>>& merkle_root) {
    base::Bytes message = internal_key.serialize().to_vector();
    // Without a root the hash covers 32 bytes, with one 64, so an absent root and an all-zero root
    // give different tweaks.
    if (merkle_root) base::append(message, merkle_root->span());
    Scalar tweak;
    VM_ASSERT(secp256k1_tagged_sha256(context(), tweak.data(),
                                      reinterpret_cast<const unsigned char*>(tag.data()),
                                      tag.size(), message.data(), message.size()) == 1,
              "tagged hashing cannot fail");
    // The hash is not reduced: a value at or above the group order shows up as InvalidTweak when
    // it is added.
    return tweak;
}

std::expected<XOnlyPublicKey::WithParity, Error> taproot_output_key(
    std::string_view tag, const XOnlyPublicKey& internal_key,
    const std::optional<base::ByteArray<32>>& merkle_root) {
    return xonly_tweak_add(internal_key, taproot_tweak(tag, internal_key, merkle_root));
}

std::expected<Keypair, Error> taproot_tweak_keypair(
    std::string_view tag, const Keypair& keypair,
    const std::optional<base::ByteArray<32>>& merkle_root) {
    return keypair_tweak_add(keypair, taproot_tweak(tag, keypair.x_only_public_key(), merkle_root));
}

}  // namespace secp
