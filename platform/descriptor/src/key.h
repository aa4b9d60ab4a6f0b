// Key expressions: an optional origin "[fingerprint/path]", then a hex public key, a WIF private
// key, or an extended key (xpub, tpub, xprv, tprv) with derivation steps, at most one multipath
// step "<a;b;...>" and an optional final wildcard "*", "*'" or "*h".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/src/secret.h"
#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/network.h"
#include "platform/bitcoin/src/public_key.h"
#include "platform/descriptor/src/error.h"
#include "platform/secp/src/keys.h"

namespace descriptor {

// One derivation step as written: its child number and, for a hardened one, the mark that the
// text used, so that a descriptor prints back as it was given.
struct Step {
    bitcoin::ChildNumber child;
    bitcoin::HardenedMark mark = bitcoin::HardenedMark::H;
    friend bool operator==(const Step&, const Step&) = default;
};

// One element of a key's path: a single step, or the two or more alternatives of a multipath
// step.
struct PathElement {
    std::vector<Step> choices;
    bool is_multipath() const { return choices.size() > 1; }
    friend bool operator==(const PathElement&, const PathElement&) = default;
};

// The final "*" of a key that stands for every child.
struct Wildcard {
    bool hardened = false;
    bitcoin::HardenedMark mark = bitcoin::HardenedMark::H;
    friend bool operator==(const Wildcard&, const Wildcard&) = default;
};

// Where a key comes from: the fingerprint of its master key and the steps from there.
struct Origin {
    bitcoin::Fingerprint fingerprint;
    std::vector<Step> path;
    // The origin as PSBTs record it, without the marks of the text.
    bitcoin::KeySource key_source() const;
    friend bool operator==(const Origin&, const Origin&) = default;
};

// How a single public key is written: which decides the bytes that scripts carry. Every key
// inside tr() is XOnly, a compressed or WIF key there keeping its point (and its secret) but
// printing as its 32-byte x coordinate.
enum class KeyForm { Compressed, Uncompressed, XOnly };

struct SingleKey {
    secp::PublicKey key;
    KeyForm form = KeyForm::Compressed;
    friend bool operator==(const SingleKey&, const SingleKey&) = default;
};

struct ExtendedKey {
    bitcoin::Xpub xpub;
    std::vector<PathElement> path;
    std::optional<Wildcard> wildcard;
    friend bool operator==(const ExtendedKey&, const ExtendedKey&) = default;
};

// The private key behind a key expression that was written with one. The key material is shared
// between copies of a descriptor, never duplicated, and wiped with the last of them.
struct WifSecret {
    std::shared_ptr<const secp::SecretKey> key;
    bool compressed = true;
    bitcoin::NetworkKind network = bitcoin::NetworkKind::Main;
};
struct XprivSecret {
    std::shared_ptr<const bitcoin::Xpriv> xpriv;
    std::optional<Origin> origin;  // as written
    std::vector<PathElement> path;
    std::optional<Wildcard> wildcard;
};
using KeySecret = std::variant<WifSecret, XprivSecret>;

// Which keys a place of a descriptor admits.
enum class KeyContext {
    Legacy,   // bare, P2PKH, P2SH: compressed and uncompressed keys
    Segwit,   // inside P2WPKH and P2WSH: compressed keys only
    Taproot,  // tr() and its leaves: x-only keys, written as such or as compressed keys
};

// A key expression. Its public side is what descriptors print and derive by default: a private
// key shows as its public key, an extended private key as the extended public key at the last
// hardened step that can be taken at once (that step moving into the origin). The written private
// form stays in `secret` for derivations that need it and for printing with secrets.
struct Key {
    std::optional<Origin> origin;
    std::variant<SingleKey, ExtendedKey> material;
    std::optional<KeySecret> secret;

    // The key expression `text`, which starts at `position` of the descriptor text (for error
    // places). InvalidKey for anything that is not a key admitted in `context`.
    static std::expected<Key, Error> parse(std::string_view text, std::size_t position,
                                           KeyContext context);

    // The public text, or the text as written with its private key.
    std::string to_string() const;
    base::Secret<std::string> to_secret_string() const;

    bool is_extended() const { return std::holds_alternative<ExtendedKey>(material); }
    bool has_wildcard() const;
    // The number of alternatives of its multipath step; 1 without one.
    std::size_t path_count() const;
    // Definite: a single key, or an extended key without multipath step and wildcard.
    bool is_definite() const;
    // The key with its multipath step replaced by alternative `choice` (< path_count()).
    Key with_path(std::size_t choice) const;
    // The key with its wildcard replaced by `index` (hardened as the wildcard is); the same key
    // without wildcard. InvalidIndex for an index of 2^31 or more.
    std::expected<Key, Error> at_index(std::uint32_t index) const;

    // The public key of a definite key. NotDefinite for a key with a wildcard or a multipath step;
    // Derivation for a hardened step below an extended public key.
    std::expected<bitcoin::PublicKey, Error> public_key() const;
    // The x-only form of public_key(), for taproot.
    std::expected<secp::XOnlyPublicKey, Error> x_only_public_key() const;
    // The fingerprint of the master key: the origin's, else that of the key itself.
    bitcoin::Fingerprint master_fingerprint() const;
    // The origin's path followed by the key's own steps (for a multipath step, its first
    // alternative; a wildcard adds nothing).
    bitcoin::DerivationPath full_path() const;
    // The master fingerprint and the full path, as PSBTs record where a key comes from.
    bitcoin::KeySource key_source() const { return {master_fingerprint(), full_path()}; }
    // Written as a 65-byte uncompressed public key (or as its WIF private key).
    bool is_uncompressed() const;
};

}  // namespace descriptor
