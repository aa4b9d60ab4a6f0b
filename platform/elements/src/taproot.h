// Liquid's taproot: leaf hashes under its own tag and leaf version, and the tweak of its output
// keys, which uses the "TapTweak/elements" tag where Bitcoin uses "TapTweak".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "platform/bitcoin/src/script.h"
#include "platform/bitcoin/src/taproot.h"
#include "platform/elements/src/error.h"
#include "platform/secp/src/keys.h"

namespace elements {

// The leaf version of Liquid's tapscript.
inline constexpr std::uint8_t kTapscriptLeafVersion = 0xc4;

// The "TapLeaf/elements" tagged hash of the leaf version, the script's CompactSize length and
// the script.
bitcoin::TapLeafHash tap_leaf_hash(const bitcoin::Script& script,
                                   std::uint8_t leaf_version = kTapscriptLeafVersion);

// The output key of a taproot output of `internal_key` with the script tree of `merkle_root`
// (none for a key-path only output). InvalidKey in the negligible case that the tweak is out of
// range.
std::expected<secp::XOnlyPublicKey::WithParity, Error> taproot_output_key(
    const secp::XOnlyPublicKey& internal_key,
    const std::optional<bitcoin::TapNodeHash>& merkle_root);

// The key pair that signs a key-path spend of the output of `keypair`'s x-only key with that
// tree. InvalidKey as above.
std::expected<secp::Keypair, Error> taproot_tweak_keypair(
    const secp::Keypair& keypair, const std::optional<bitcoin::TapNodeHash>& merkle_root);

}  // namespace elements
