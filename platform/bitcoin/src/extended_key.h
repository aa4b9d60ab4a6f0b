// BIP-32 extended keys: the master key of a seed, private and public child derivation, and the
// base58check texts (xprv, xpub for the main network; tprv, tpub for the test networks).
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/error.h"
#include "platform/bitcoin/src/network.h"
#include "platform/secp/src/keys.h"

namespace bitcoin {

struct ChainCode : base::ByteArray<32> {
    using ByteArray::ByteArray;
};

// The fingerprint of a public key: the first four bytes of HASH160 of its compressed form.
Fingerprint fingerprint_of(const secp::PublicKey& key);

class Xpub;

// An extended private key. Move-only; copies are explicit (`clone`). The private key is wiped
// when the value is dropped, and the text form is itself a secret.
class Xpriv {
public:
    // The master key of `seed` (HMAC-SHA512 keyed with "Bitcoin seed"). InvalidDerivedKey in
    // the negligible case that the seed gives no valid key.
    static std::expected<Xpriv, Error> from_seed(base::ByteSpan seed, NetworkKind network);
    // An xprv or tprv text; InvalidExtendedKey for any other text or a key out of range.
    static std::expected<Xpriv, Error> parse(std::string_view text);

    Xpriv(Xpriv&&) noexcept = default;
    Xpriv& operator=(Xpriv&&) noexcept = default;
    Xpriv clone() const;

    // The child at `child`, or along `path`. MaxDepthExceeded past depth 255;
    // InvalidDerivedKey in the negligible case that a step gives no valid key.
    std::expected<Xpriv, Error> derive_child(ChildNumber child) const;
    std::expected<Xpriv, Error> derive(const DerivationPath& path) const;

    Xpub to_xpub() const;
    Fingerprint fingerprint() const;
    base::Secret<std::string> to_string() const;

    NetworkKind network() const { return network_; }
    std::uint8_t depth() const { return depth_; }
    const Fingerprint& parent_fingerprint() const { return parent_fingerprint_; }
    ChildNumber child_number() const { return child_number_; }
    const ChainCode& chain_code() const { return chain_code_; }
    const secp::SecretKey& private_key() const { return private_key_; }

    friend bool operator==(const Xpriv&, const Xpriv&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Xpriv&) { return out << "<hidden>"; }
    // Wipes the chain code and the private key in place, so that a base::Secret<Xpriv> leaves
    // nothing of either behind; the key is of no use afterwards.
    friend void wipe_secret(Xpriv& key);

private:
    Xpriv(NetworkKind network, std::uint8_t depth, Fingerprint parent, ChildNumber child,
          ChainCode chain_code, secp::SecretKey key)
        : network_(network),
          depth_(depth),
          parent_fingerprint_(parent),
          child_number_(child),
          chain_code_(chain_code),
          private_key_(std::move(key)) {}

    NetworkKind network_;
    std::uint8_t depth_;
    Fingerprint parent_fingerprint_;
    ChildNumber child_number_;
    ChainCode chain_code_;
    secp::SecretKey private_key_;
};

// An extended public key.
class Xpub {
public:
    static constexpr std::size_t kEncodedSize = 78;

    Xpub(NetworkKind network, std::uint8_t depth, Fingerprint parent, ChildNumber child,
         ChainCode chain_code, secp::PublicKey key)
        : network_(network),
          depth_(depth),
          parent_fingerprint_(parent),
          child_number_(child),
          chain_code_(chain_code),
          public_key_(key) {}

    // An xpub or tpub text; InvalidExtendedKey for any other text, a private key's text or a
    // key that is not a point of the curve.
    static std::expected<Xpub, Error> parse(std::string_view text);
    // The 78 bytes of the serialisation without its checksum (as PSBTs carry it).
    static std::expected<Xpub, Error> decode(base::ByteSpan bytes);
    base::ByteArray<kEncodedSize> encode() const;

    // The child at a normal child number, or along a path of them. HardenedFromPublic for a
    // hardened step; MaxDepthExceeded and InvalidDerivedKey as for Xpriv.
    std::expected<Xpub, Error> derive_child(ChildNumber child) const;
    std::expected<Xpub, Error> derive(const DerivationPath& path) const;

    Fingerprint fingerprint() const { return fingerprint_of(public_key_); }
    std::string to_string() const;

    NetworkKind network() const { return network_; }
    std::uint8_t depth() const { return depth_; }
    const Fingerprint& parent_fingerprint() const { return parent_fingerprint_; }
    ChildNumber child_number() const { return child_number_; }
    const ChainCode& chain_code() const { return chain_code_; }
    const secp::PublicKey& public_key() const { return public_key_; }

    // Ordered by the serialisation, as PSBT maps keyed by extended keys are written.
    friend std::strong_ordering operator<=>(const Xpub& a, const Xpub& b) {
        return a.encode() <=> b.encode();
    }
    friend bool operator==(const Xpub&, const Xpub&) = default;

private:
    NetworkKind network_;
    std::uint8_t depth_;
    Fingerprint parent_fingerprint_;
    ChildNumber child_number_;
    ChainCode chain_code_;
    secp::PublicKey public_key_;
};

}  // namespace bitcoin
