// Blinding the outputs of a PSET: random blinders, the last value blinder balancing the
// transaction, asset and value commitments, range and surjection proofs, and the blind proofs
// that let the PSET keep each explicit amount and asset beside its commitments. The blinded
// inputs get their explicit value and asset with the proofs that tie them to what they spend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/error.h"
#include "platform/elements/src/pset.h"
#include "platform/elements/src/unblind.h"
#include "platform/secp/src/scalar.h"

namespace elements {

// The most inputs a PSET to blind may have: a surjection proof covers at most this many.
inline constexpr std::size_t kMaxBlindingInputs = 256;

// What the sender keeps of an output it blinded.
struct BlindedOutput {
    AssetId asset;
    secp::Scalar asset_blinder;
    secp::Scalar value_blinder;
    // The nonce of the output's range proof: the shared secret of the receiver's blinding key
    // and the output's ephemeral key. Whoever holds it opens the output.
    base::Secret<base::ByteArray<32>> blinding_nonce;
    std::uint64_t value = 0;
};

// Blinds `pset` in place. `input_secrets` are the secrets of the outputs that its inputs spend,
// one per input in input order (both blinders zero for an unblinded one). Each input whose
// spent output is blinded gets its explicit value and asset with their proofs. Each output
// with a blinding key gets random blinders (the last such output the value blinder that makes
// the commitments balance), its commitments, a range proof that its receiver opens, a
// surjection proof over the inputs' assets, its ECDH key and its blind proofs; its explicit
// amount and asset stay. Returns one entry per output, in output order, none for an output
// left as it was.
//
// Errors, in the order they are checked: TooManyInputs ("too many tx inputs: {}, must be no
// more than {}", nothing changed); InvalidBlindingInput for a count of secrets other than the
// input count, and for a blinded input without its spent output ("invalid input: no
// witness_utxo"), with a null asset ("invalid input: no asset_gen") or with an explicit value
// ("invalid input: invalid commitment"); UnknownOutputValue ("output {} value must be set") for
// an output without an explicit amount, first among those without a blinding key;
// NoBlindingOutput ("no blinding output found"); UnknownOutputAsset ("output {} asset must be
// set") for an output to blind without an explicit asset; Blinding ("blinding error: " and the
// curve layer's text) when a commitment or proof cannot be made. On error the PSET may be
// partly blinded and is to be dropped.
std::expected<std::vector<std::optional<BlindedOutput>>, Error> blind_pset(
    Pset& pset, std::span<const TxOutSecrets> input_secrets);

}  // namespace elements
