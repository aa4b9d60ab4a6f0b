// secp256k1 keys: secret keys, public keys in their SEC1 forms, x-only keys and key pairs, with
// negation and the tweaks that key derivations use.
#pragma once

#include <compare>
#include <expected>
#include <ostream>

#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/secp/src/error.h"
#include "platform/secp/src/scalar.h"

namespace secp {

class PublicKey;
namespace detail {
struct PointAccess;
}

// The parity of a point's y coordinate.
enum class Parity { Even, Odd };

// A secret key: 32 bytes, not zero and below the group order. Held wiped; copies are explicit.
class SecretKey {
public:
    // The key in `bytes` (exactly 32), else InvalidSecretKey.
    static std::expected<SecretKey, Error> parse(base::ByteSpan bytes);
    // The key held by `bytes`, else InvalidSecretKey; the bytes are wiped either way.
    static std::expected<SecretKey, Error> from_secret(base::Secret<base::ByteArray<32>> bytes);

    SecretKey(SecretKey&&) noexcept = default;
    SecretKey& operator=(SecretKey&&) noexcept = default;

    const base::ByteArray<32>& expose() const { return bytes_.expose(); }
    SecretKey clone() const { return SecretKey(bytes_.clone()); }

    // The public key k·G.
    PublicKey public_key() const;
    // -k.
    SecretKey negate() const;
    // k + t; InvalidTweak when t is not below the order or the sum is zero.
    std::expected<SecretKey, Error> tweak_add(const Scalar& tweak) const;
    // k·t; InvalidTweak when t is zero or not below the order.
    std::expected<SecretKey, Error> tweak_mul(const Scalar& tweak) const;

    friend bool operator==(const SecretKey&, const SecretKey&) = default;
    friend std::ostream& operator<<(std::ostream& out, const SecretKey&) {
        return out << "<hidden>";
    }

private:
    explicit SecretKey(base::Secret<base::ByteArray<32>> bytes) : bytes_(std::move(bytes)) {}
    base::Secret<base::ByteArray<32>> bytes_;
};

// A point on the curve, kept in its 33-byte compressed form; ordered by that form.
class PublicKey {
public:
    // A SEC1 encoding: 33 bytes compressed or 65 uncompressed; anything else, or a point off
    // the curve, is InvalidPublicKey.
    static std::expected<PublicKey, Error> parse(base::ByteSpan bytes);

    const base::ByteArray<33>& serialize() const { return compressed_; }
    base::ByteArray<65> serialize_uncompressed() const;

    // -P.
    PublicKey negate() const;
    // P + t·G; InvalidTweak when t is not below the order or the sum is the point at infinity.
    std::expected<PublicKey, Error> tweak_add(const Scalar& tweak) const;
    // t·P; InvalidTweak when t is zero or not below the order.
    std::expected<PublicKey, Error> tweak_mul(const Scalar& tweak) const;

    friend auto operator<=>(const PublicKey&, const PublicKey&) = default;
    friend bool operator==(const PublicKey&, const PublicKey&) = default;

private:
    friend class XOnlyPublicKey;
    friend struct detail::PointAccess;
    explicit PublicKey(const base::ByteArray<33>& compressed) : compressed_(compressed) {}
    base::ByteArray<33> compressed_;
};

// The x coordinate of a point whose y is taken even, as BIP-340 keys are.
class XOnlyPublicKey {
public:
    // 32 bytes that are the x coordinate of a point on the curve, else InvalidPublicKey.
    static std::expected<XOnlyPublicKey, Error> parse(base::ByteSpan bytes);

    struct WithParity;
    // The x-only key of `key` and the parity of its y.
    static WithParity from_public_key(const PublicKey& key);

    const base::ByteArray<32>& serialize() const { return x_; }
    // The full point with the given parity of y.
    PublicKey public_key(Parity parity) const;

    friend auto operator<=>(const XOnlyPublicKey&, const XOnlyPublicKey&) = default;
    friend bool operator==(const XOnlyPublicKey&, const XOnlyPublicKey&) = default;

private:
    friend class Keypair;
    explicit XOnlyPublicKey(const base::ByteArray<32>& x) : x_(x) {}
    base::ByteArray<32> x_;
};

struct XOnlyPublicKey::WithParity {
    XOnlyPublicKey key;
    Parity parity;
    friend bool operator==(const WithParity&, const WithParity&) = default;
};

// A secret key with its x-only public key, the signing key of BIP-340.
class Keypair {
public:
    explicit Keypair(const SecretKey& secret);

    Keypair(Keypair&&) noexcept = default;
    Keypair& operator=(Keypair&&) noexcept = default;
    Keypair clone() const { return Keypair(secret_.clone(), public_); }

    const SecretKey& secret_key() const { return secret_; }
    const XOnlyPublicKey& x_only_public_key() const { return public_.key; }
    Parity parity() const { return public_.parity; }
    PublicKey public_key() const { return public_.key.public_key(public_.parity); }

private:
    Keypair(SecretKey secret, XOnlyPublicKey::WithParity pub)
        : secret_(std::move(secret)), public_(pub) {}
    SecretKey secret_;
    XOnlyPublicKey::WithParity public_;
};

}  // namespace secp
