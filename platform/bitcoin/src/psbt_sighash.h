// The messages that signers of a PSBT's inputs sign: which digest an input needs follows from
// the output it spends and the scripts the PSBT gives for it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "platform/bitcoin/src/error.h"
#include "platform/bitcoin/src/psbt.h"
#include "platform/bitcoin/src/sighash.h"
#include "platform/bitcoin/src/taproot.h"
#include "platform/crypto/src/hash.h"

namespace bitcoin {

// What an ECDSA signature of a spend covers besides the transaction: whether the digest is
// BIP-143's, and the script code it takes.
struct EcdsaScriptCode {
    bool segwit_v0 = false;
    Script script;
};

// The script code of a spend of `script_pubkey`: a P2SH output is replaced by `redeem_script`
// (which must hash to it), then a P2WPKH program gives the segwit digest with its P2PKH script
// code, a P2WSH program the segwit digest of `witness_script` (which must hash to it), and any
// other script the legacy digest of itself. Sighash, with the reason alone, for a missing or
// mismatched script, a taproot output or an unknown witness program. Liquid's spends follow the
// same rules.
std::expected<EcdsaScriptCode, Error> ecdsa_script_code(
    const Script& script_pubkey, const std::optional<Script>& redeem_script,
    const std::optional<Script>& witness_script);

struct EcdsaMessage {
    crypto::Hash32 digest;
    std::uint32_t sighash_type;  // the declared one, or SIGHASH_ALL
};

// The ECDSA message of input `index` of `psbt`, whose unsigned transaction `cache` covers; the
// spent output and the input's scripts decide the digest as ecdsa_script_code says. Sighash for
// a missing input or spent output, a declared type other than the six standard ones, and the
// errors of ecdsa_script_code (named with the input).
std::expected<EcdsaMessage, Error> ecdsa_message(const Psbt& psbt, const SighashCache& cache,
                                                 std::size_t index);

// The taproot message of input `index`: the key-path digest without `leaf`, the script-path
// digest of that leaf with it. The input's declared type (default when none) must be a taproot
// type and its spent output a P2TR one; every input must carry its spent output.
std::expected<crypto::Hash32, Error> taproot_message(const Psbt& psbt, const SighashCache& cache,
                                                     std::size_t index,
                                                     const std::optional<TapLeafHash>& leaf = {});

}  // namespace bitcoin
