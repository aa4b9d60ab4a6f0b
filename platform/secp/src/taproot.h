// Tweaks of x-only keys and key pairs, and the BIP-341 output key of a taproot output.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "platform/base/src/bytes.h"
#include "platform/secp/src/error.h"
#include "platform/secp/src/keys.h"
#include "platform/secp/src/scalar.h"

namespace secp {

// The tags of the taproot tweak hash: Bitcoin's, and Liquid's, which domain-separates its own.
inline constexpr std::string_view kBitcoinTapTweakTag = "TapTweak";
inline constexpr std::string_view kElementsTapTweakTag = "TapTweak/elements";

// P + t·G for the even-y point P of `key`, as an x-only key with the parity of the result;
// InvalidTweak when t is not below the order or the sum is the point at infinity.
std::expected<XOnlyPublicKey::WithParity, Error> xonly_tweak_add(const XOnlyPublicKey& key,
                                                                 const Scalar& tweak);

// The key pair whose public key is xonly_tweak_add of `keypair`'s: its secret negated first
// when its public key has an odd y, then t added. InvalidTweak as above.
std::expected<Keypair, Error> keypair_tweak_add(const Keypair& keypair, const Scalar& tweak);

// The taproot tweak of `internal_key`: the tagged hash under `tag` of its 32 bytes, followed by
// the script tree's merkle root when there is one.
Scalar taproot_tweak(std::string_view tag, const XOnlyPublicKey& internal_key,
                     const std::optional<base::ByteArray<32>>& merkle_root);

// The output key of a taproot output: `internal_key` tweaked by its taproot tweak.
std::expected<XOnlyPublicKey::WithParity, Error> taproot_output_key(
    std::string_view tag, const XOnlyPublicKey& internal_key,
    const std::optional<base::ByteArray<32>>& merkle_root);

// The key pair that signs for the output key of `keypair`'s x-only key (a key-path spend).
std::expected<Keypair, Error> taproot_tweak_keypair(
    std::string_view tag, const Keypair& keypair,
    const std::optional<base::ByteArray<32>>& merkle_root);

}  // namespace secp
