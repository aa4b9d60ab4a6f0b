/*
 * Implements secret, public and x-only keys on top of libsecp256k1. A secret key is checked once,
 * when made, and the operations then rely on it being from 1 to the group order minus 1. A public
 * key is held as 33 compressed bytes; each point operation expands them into the library's struct
 * through PointAccess, works on that copy and compresses the result into a new key. Keys are
 * therefore never changed in place, and a failed tweak leaves the original as it was.
 */
#include "platform/secp/src/keys.h"

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>

#include "platform/base/src/assert.h"
#include "platform/secp/src/context.h"
#include "platform/secp/src/point.h"

namespace secp {
namespace {

using detail::context;

using detail::PointAccess;

std::unexpected<Error> fail(Error::Kind kind) {
    return std::unexpected(Error{kind});
}

// A working copy of a public key in the library's form: the constructor expands it, the library
// changes raw, and key() compresses it again.
struct Point {
    secp256k1_pubkey raw;
    explicit Point(const PublicKey& key) { PointAccess::load(key, raw.data); }
    PublicKey key() const { return PointAccess::store(raw.data); }
};

// A copy of the key's bytes that the library may change in place; wiped when dropped.
base::Secret<base::ByteArray<32>> scratch(const SecretKey& key) {
    return base::Secret<base::ByteArray<32>>(key.expose());
}

}  // namespace

void detail::PointAccess::load(const PublicKey& key, unsigned char (&point)[64]) {
    secp256k1_pubkey parsed;
    // Expanding the compressed form recovers y from x and the parity byte, so every load costs a
    // field square root.
    VM_ASSERT(secp256k1_ec_pubkey_parse(context(), &parsed, key.compressed_.data(), 33) == 1,
              "a public key holds a point on the curve");
    // These 64 bytes are the library's internal layout, not a public encoding, so they should only
    // go back into a secp256k1_pubkey.
    std::copy(std::begin(parsed.data), std::end(parsed.data), std::begin(point));
}

PublicKey detail::PointAccess::store(const unsigned char (&point)[64]) {
    secp256k1_pubkey raw;
    std::copy(std::begin(point), std::end(point), std::begin(raw.data));
    base::ByteArray<33> compressed;
    std::size_t len = compressed.size();
    // The library reads len as the room available and sets it to the bytes written, hence the
    // check afterwards.
    VM_ASSERT(secp256k1_ec_pubkey_serialize(context(), compressed.data(), &len, &raw,
                                            SECP256K1_EC_COMPRESSED) == 1 &&
                  len == 33,
              "a point serialises in 33 bytes");
    return PublicKey(compressed);
}

std::expected<SecretKey, Error> SecretKey::parse(base::ByteSpan bytes) {
    // The length must be checked before the copy below, which would otherwise write past a 32-byte
    // buffer or leave part of it unset.
    if (bytes.size() != 32) return fail(Error::Kind::InvalidSecretKey);
    base::Secret<base::ByteArray<32>> held;
    std::copy(bytes.begin(), bytes.end(), held.expose_mut().begin());
    return from_secret(std::move(held));
}

std::expected<SecretKey, Error> SecretKey::from_secret(base::Secret<base::ByteArray<32>> bytes) {
    // Zero and values at or above the group order are refused here; parse relies on this check as
    // well.
    if (secp256k1_ec_seckey_verify(context(), bytes.expose().data()) != 1) {
        return fail(Error::Kind::InvalidSecretKey);
    }
    return SecretKey(std::move(bytes));
}

PublicKey SecretKey::public_key() const {
    secp256k1_pubkey point;
    VM_ASSERT(secp256k1_ec_pubkey_create(context(), &point, expose().data()) == 1,
              "a valid secret key has a public key");
    return PointAccess::store(point.data);
}

SecretKey SecretKey::negate() const {
    auto out = scratch(*this);
    // The result is the group order minus the key, which is again in range because the key is
    // neither zero nor the order.
    VM_ASSERT(secp256k1_ec_seckey_negate(context(), out.expose_mut().data()) == 1,
              "a valid secret key negates");
    return SecretKey(std::move(out));
}

std::expected<SecretKey, Error> SecretKey::tweak_add(const Scalar& tweak) const {
    auto out = scratch(*this);
    // Adds modulo the group order. It fails for a tweak not below the order or a sum of zero: key
    // 5 with a tweak of the order minus 5 is refused, while a zero tweak returns the same key.
    if (secp256k1_ec_seckey_tweak_add(context(), out.expose_mut().data(), tweak.data()) != 1) {
        return fail(Error::Kind::InvalidTweak);
    }
    return SecretKey(std::move(out));
}

std::expected<SecretKey, Error> SecretKey::tweak_mul(const Scalar& tweak) const {
    auto out = scratch(*this);
    // Unlike in tweak_add, a zero tweak fails here, since the product would be zero and so not a
    // valid key.
    if (secp256k1_ec_seckey_tweak_mul(context(), out.expose_mut().data(), tweak.data()) != 1) {
        return fail(Error::Kind::InvalidTweak);
    }
    return SecretKey(std::move(out));
}

std::expected<PublicKey, Error> PublicKey::parse(base::ByteSpan bytes) {
    if (bytes.size() != 33 && bytes.size() != 65) return fail(Error::Kind::InvalidPublicKey);
    secp256k1_pubkey point;
    if (secp256k1_ec_pubkey_parse(context(), &point, bytes.data(), bytes.size()) != 1) {
        return fail(Error::Kind::InvalidPublicKey);
    }
    // Both input lengths end up as the same compressed bytes, so the form in which a key arrived
    // is not kept.
    return PointAccess::store(point.data);
}

base::ByteArray<65> PublicKey::serialize_uncompressed() const {
    Point point(*this);
    base::ByteArray<65> out;
    std::size_t len = out.size();
    VM_ASSERT(secp256k1_ec_pubkey_serialize(context(), out.data(), &len, &point.raw,
                                            SECP256K1_EC_UNCOMPRESSED) == 1 &&
                  len == 65,
              "a point serialises in 65 bytes");
    return out;
}

PublicKey PublicKey::negate() const {
    Point point(*this);
    // Negation keeps x and flips the parity of y, so a key that starts with 0x02 comes back with
    // 0x03.
    VM_ASSERT(secp256k1_ec_pubkey_negate(context(), &point.raw) == 1, "a valid point negates");
    return point.key();
}

std::expected<PublicKey, Error> PublicKey::tweak_add(const Scalar& tweak) const {
    Point point(*this);
    // Adds tweak·G to the point, which matches tweak_add on the secret key: tweaking the secret
    // and then deriving gives the same public key. It fails if the sum is the point at infinity.
    if (secp256k1_ec_pubkey_tweak_add(context(), &point.raw, tweak.data()) != 1) {
        return fail(Error::Kind::InvalidTweak);
    }
    return point.key();
}

std::expected<PublicKey, Error> PublicKey::tweak_mul(const Scalar& tweak) const {
    Point point(*this);
    if (secp256k1_ec_pubkey_tweak_mul(context(), &point.raw, tweak.data()) != 1) {
        return fail(Error::Kind::InvalidTweak);
    }
    return point.key();
}

std::expected<XOnlyPublicKey, Error> XOnlyPublicKey::parse(base::ByteSpan bytes) {
    auto x = base::ByteArray<32>::from_span(bytes);
    secp256k1_xonly_pubkey point;
    // Parsing proves that x is a field element with a point on the curve. Only the check is
    // needed, so the parsed point is dropped and the 32 bytes are kept.
    if (!x || secp256k1_xonly_pubkey_parse(context(), &point, x->data()) != 1) {
        return fail(Error::Kind::InvalidPublicKey);
    }
    return XOnlyPublicKey(*x);
}

XOnlyPublicKey::WithParity XOnlyPublicKey::from_public_key(const PublicKey& key) {
    // The compressed form's first byte is 0x02 for an even y and 0x03 for an odd one.
    const auto& compressed = key.serialize();
    base::ByteArray<32> x;
    std::copy(compressed.begin() + 1, compressed.end(), x.begin());
    return {XOnlyPublicKey(x), compressed[0] == 0x03 ? Parity::Odd : Parity::Even};
}

PublicKey XOnlyPublicKey::public_key(Parity parity) const {
    base::ByteArray<33> compressed;
    // An x on the curve has both an even and an odd y, so either prefix gives a valid point and no
    // new check is made.
    compressed[0] = parity == Parity::Odd ? 0x03 : 0x02;
    std::copy(x_.begin(), x_.end(), compressed.begin() + 1);
    return PublicKey(compressed);
}

Keypair::Keypair(const SecretKey& secret)
    : secret_(secret.clone()), public_(XOnlyPublicKey::from_public_key(secret.public_key())) {}

}  // namespace secp
