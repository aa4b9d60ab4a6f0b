// The messages that signers of a PSET's inputs sign: which digest an input needs follows from
// the output it spends and the scripts the PSET gives for it, as in Bitcoin.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>

#include "platform/bitcoin/src/psbt_sighash.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/error.h"
#include "platform/elements/src/pset.h"
#include "platform/elements/src/sighash.h"

namespace elements {

// The digest and the sighash type it was made with.
using bitcoin::EcdsaMessage;

// The ECDSA message of input `index` of `pset`, whose unsigned transaction `cache` covers: the
// segwit version 0 or the legacy digest, as bitcoin::ecdsa_script_code picks it from the spent
// output and the input's redeem and witness scripts, with the input's declared sighash type or
// SIGHASH_ALL. Sighash, naming the input, for a missing input or spent output, a declared type
// other than the six standard ones, or a script that does not fit.
std::expected<EcdsaMessage, Error> ecdsa_message(const Pset& pset, const SighashCache& cache,
                                                 std::size_t index);

// The taproot message of input `index` on the chain of `genesis_hash`: the key-path digest
// without `leaf`, the script-path digest of that leaf with it. The input's declared type
// (default when none) must be a taproot type and its spent output a P2TR one; every input must
// carry its spent output. Sighash, naming the input, otherwise.
std::expected<crypto::Hash32, Error> taproot_message(const Pset& pset, const SighashCache& cache,
                                                     std::size_t index,
                                                     const BlockHash& genesis_hash,
                                                     const std::optional<TapLeafHash>& leaf = {});

}  // namespace elements
