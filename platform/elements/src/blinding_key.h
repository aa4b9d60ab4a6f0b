// The blinding key of an output script from a confidential descriptor's view key (ELIP-150),
// which tweaks one key by each script so that addresses do not share their blinding key. (The
// other kind of master key, SLIP-77's, is bitcoin::MasterBlindingKey.)
#pragma once

#include <expected>

#include "platform/base/src/bytes.h"
#include "platform/elements/src/error.h"
#include "platform/elements/src/transaction.h"
#include "platform/secp/src/keys.h"
#include "platform/secp/src/scalar.h"

namespace elements {

// The tweak of a view key for `script`: the tagged hash "CT-Blinding-Key/1.0" of the
// compressed view public key followed by the script as a transaction writes it (its
// CompactSize length, then its bytes).
secp::Scalar elip150_tweak(const secp::PublicKey& view_public_key, const Script& script);

// The view public key plus tweak·G, and the view secret key plus the tweak: the two halves of
// the script's blinding key. InvalidKey when the tweak is out of range or the sum is zero.
std::expected<secp::PublicKey, Error> elip150_blinding_public_key(
    const secp::PublicKey& view_public_key, const Script& script);
std::expected<secp::SecretKey, Error> elip150_blinding_key(const secp::SecretKey& view_key,
                                                           const Script& script);

}  // namespace elements
