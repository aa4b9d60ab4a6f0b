// Output descriptors of Bitcoin and of Liquid (whose top-level names carry the prefix "el", as in
// elwpkh(...) or elsh(wsh(...))): pk, pkh, wpkh, sh, wsh, multi and sortedmulti, tr with key and
// script paths (pk, multi_a and sortedmulti_a leaves), and the Bitcoin-only combo, raw and addr.
// A descriptor is a plain value: parsed once, then split, derived and turned into scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/src/secret.h"
#include "platform/bitcoin/src/address.h"
#include "platform/bitcoin/src/network.h"
#include "platform/bitcoin/src/script.h"
#include "platform/descriptor/src/error.h"
#include "platform/descriptor/src/expression.h"
#include "platform/descriptor/src/key.h"
#include "platform/descriptor/src/taproot.h"

namespace descriptor {

// Bitcoin descriptors, or Liquid ones: the same scripts, but taproot outputs tweaked and hashed
// under Liquid's own tags and leaf version, and addresses of the Liquid networks.
enum class Dialect { Bitcoin, Elements };

struct Pk {
    Key key;
};
struct Pkh {
    Key key;
};
struct Wpkh {
    Key key;
};
// k-of-n CHECKMULTISIG; `sorted` orders the keys of each derived script by their bytes.
struct Multi {
    std::uint32_t threshold = 0;
    std::vector<Key> keys;
    bool sorted = false;
};
struct Wsh {
    std::variant<Pk, Pkh, Multi> script;
};
struct Sh {
    std::variant<Wpkh, Wsh, Pk, Pkh, Multi> inner;
};
// k-of-n with CHECKSIGADD, the multisig of taproot leaves.
struct MultiA {
    std::uint32_t threshold = 0;
    std::vector<Key> keys;
    bool sorted = false;
};
using TapScript = std::variant<Pk, MultiA>;
// A leaf of a taproot tree, listed depth first; the root's children are at depth 1, and a tree of
// one leaf is that leaf at depth 0.
struct TapLeaf {
    std::uint8_t depth = 0;
    TapScript script;
};
struct Tr {
    Key internal_key;
    std::vector<TapLeaf> tree;  // empty: key path only
};
// P2PK, P2PKH and, for a compressed key, P2WPKH and P2SH-P2WPKH of one key.
struct Combo {
    Key key;
};
struct Raw {
    bitcoin::Script script;
};
struct Addr {
    std::string text;  // as given
    bitcoin::Script script;
};

using Form = std::variant<Pk, Pkh, Wpkh, Sh, Wsh, Tr, Multi, Combo, Raw, Addr>;

// A Bitcoin or Liquid key as a PSBT's global extended keys list it.
struct ExtendedKeyOrigin {
    bitcoin::Xpub xpub;
    std::optional<Origin> origin;
};

struct Descriptor {
    Dialect dialect = Dialect::Bitcoin;
    Form form;

    // The descriptor of `text`, with or without "#" and its checksum (checked when present).
    // Errors name the place where the text fails. Multipath keys must agree in their number of
    // paths.
    static std::expected<Descriptor, Error> parse(std::string_view text);
    // The descriptor of an expression parsed from a wrapper's text (error places refer to that
    // text). The multipath agreement is left to `check_multipath`, so that a wrapper can run its
    // own checks in its own order.
    static std::expected<Descriptor, Error> from_expression(const Expression& expression);

    // The text with its checksum; private keys print as their public side (see Key).
    std::string to_string() const;
    // The same without "#" and checksum.
    std::string to_string_without_checksum() const;
    // The text with its checksum, private keys as they were written.
    base::Secret<std::string> to_secret_string() const;
    base::Secret<std::string> to_secret_string_without_checksum() const;
    // Whether any key was written as a private key.
    bool has_secrets() const;
    // The same descriptor with every hardened step and wildcard marked by `mark`: texts written
    // with "h" and with "'" print alike after this.
    Descriptor with_hardened_mark(bitcoin::HardenedMark mark) const;

    // Every key in the order of the text.
    std::vector<const Key*> keys() const;
    bool has_wildcard() const;
    // The number of paths of its multipath keys (1 without any). MultipathMismatch when two
    // multipath keys have different numbers of alternatives.
    std::expected<std::size_t, Error> path_count() const;
    std::expected<void, Error> check_multipath() const;
    // No wildcard and no multipath step: the descriptor of concrete scripts.
    bool is_definite() const;
    // One descriptor per path of its multipath keys, in order; the descriptor itself without any.
    std::expected<std::vector<Descriptor>, Error> into_single_descriptors() const;
    // The descriptor with every wildcard replaced by `index`. InvalidIndex for an index of 2^31
    // or more (a hardened one); NotDefinite for a multipath descriptor (split it first).
    std::expected<Descriptor, Error> at_index(std::uint32_t index) const;
    // The extended keys (public side) with their origins, in key order.
    std::vector<ExtendedKeyOrigin> extended_keys() const;

    // The output script of a definite descriptor. NotDefinite otherwise, or for combo (which has
    // several); Derivation when a key cannot be derived.
    std::expected<bitcoin::Script, Error> script_pubkey() const;
    // All output scripts: one, or those of combo in the order P2PK, P2PKH, P2WPKH, P2SH-P2WPKH.
    std::expected<std::vector<bitcoin::Script>, Error> script_pubkeys() const;
    // The redeem script of a definite sh() descriptor; none for other forms.
    std::expected<std::optional<bitcoin::Script>, Error> redeem_script() const;
    // The witness script of a definite wsh() or sh(wsh()) descriptor; none for other forms.
    std::expected<std::optional<bitcoin::Script>, Error> witness_script() const;
    // The internal key, tree and output key of a definite tr() descriptor; none for other forms.
    std::expected<std::optional<TaprootSpend>, Error> taproot_spend() const;
    // The Bitcoin address of a definite Bitcoin descriptor. NoAddress for a script without an
    // address form and for a Liquid descriptor.
    std::expected<bitcoin::Address, Error> address(bitcoin::Network network) const;

    // The most weight units that satisfying the output adds to an input that spends it: the
    // script sig (four units per byte, with the growth of its length prefix) and the witness
    // items (with their length prefixes), for the costliest way to spend it; signatures counted
    // at their largest (72 bytes with the sighash type for ECDSA, 65 for Schnorr). NoWeight for
    // combo, raw and addr.
    std::expected<std::size_t, Error> max_satisfaction_weight() const;
};

}  // namespace descriptor
