// The messages that signers of a PSBT's inputs sign: which digest an input needs follows from
// the output it spends and the scripts the PSBT gives for it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "platform/bitcoin/error.h"
#include "platform/bitcoin/psbt.h"
#include "platform/bitcoin/sighash.h"
#include "platform/bitcoin/taproot.h"
#include "platform/crypto/hash.h"

namespace bitcoin {

struct EcdsaMessage {
    crypto::Hash32 digest;
    std::uint32_t sighash_type;  // the declared one, or SIGHASH_ALL
};

// The ECDSA message of input `index` of `psbt`, whose unsigned transaction `cache` covers. The
// spent output decides the digest: a P2SH output is replaced by the input's redeem script
// (which must hash to it), then a P2WPKH program takes the BIP-143 digest with its P2PKH
// script code, a P2WSH program the BIP-143 digest of the input's witness script (which must
// hash to it), and any other script the legacy digest. Sighash for a missing input or spent
// output, a declared type other than the six standard ones, a missing or mismatched script, or
// a taproot output.
std::expected<EcdsaMessage, Error> ecdsa_message(const Psbt& psbt, const SighashCache& cache,
                                                 std::size_t index);

// The taproot message of input `index`: the key-path digest without `leaf`, the script-path
// digest of that leaf with it. The input's declared type (default when none) must be a taproot
// type and its spent output a P2TR one; every input must carry its spent output.
std::expected<crypto::Hash32, Error> taproot_message(const Psbt& psbt, const SighashCache& cache,
                                                     std::size_t index,
                                                     const std::optional<TapLeafHash>& leaf = {});

}  // namespace bitcoin
