// The blinding key of an output script, from the two kinds of master key a wallet holds: a
// SLIP-77 master blinding key, and a confidential descriptor's view key (ELIP-150), which
// tweaks one key by each script so that addresses do not share their blinding key.
#pragma once

#include <expected>

#include "platform/base/bytes.h"
#include "platform/base/secret.h"
#include "platform/elements/error.h"
#include "platform/elements/transaction.h"
#include "platform/secp/keys.h"
#include "platform/secp/scalar.h"

namespace elements {

using MasterBlindingKey = base::Secret<base::ByteArray<32>>;

// HMAC-SHA256 keyed with the master blinding key over the script's bytes. InvalidKey in the
// (negligible) case that the result is no valid secret key.
std::expected<secp::SecretKey, Error> slip77_blinding_key(const MasterBlindingKey& master,
                                                          const Script& script);

// The tweak of a view key for `script`: the tagged hash "CT-Blinding-Key/1.0" of the
// compressed view public key followed by the script's bytes.
secp::Scalar elip150_tweak(const secp::PublicKey& view_public_key, const Script& script);

// The view public key plus tweak·G, and the view secret key plus the tweak: the two halves of
// the script's blinding key. InvalidKey when the tweak is out of range or the sum is zero.
std::expected<secp::PublicKey, Error> elip150_blinding_public_key(
    const secp::PublicKey& view_public_key, const Script& script);
std::expected<secp::SecretKey, Error> elip150_blinding_key(const secp::SecretKey& view_key,
                                                           const Script& script);

}  // namespace elements
