// Making a PSET's outputs confidential, and the two small operations on blinded PSETs that the
// account manager and the payjoin client need: the outputs' nonces for the AMP0 co-signer, and
// stripping the inputs' explicit values before a PSET is shown to the payjoin server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/pset.h"
#include "platform/elements/src/unblind.h"
#include "platform/secp/src/scalar.h"

namespace velmarin_common::pset_blind {

// What the sender keeps of one output it blinded. The blinders and the nonce open the output:
// they never go into a log line.
struct BlindedOutput {
    elements::AssetId asset_id;
    secp::Scalar asset_bf;
    // Random, or for the last blinded output the one that balances the transaction.
    secp::Scalar value_bf;
    // The shared secret of the receiver's blinding key and the output's ephemeral key, the nonce
    // of its range proof.
    base::Secret<base::ByteArray<32>> blinding_nonce;
    std::uint64_t value = 0;
    friend bool operator==(const BlindedOutput&, const BlindedOutput&) = default;
};

struct Error {
    struct UnknownOutputValue {
        std::size_t index = 0;
        friend bool operator==(const UnknownOutputValue&, const UnknownOutputValue&) = default;
    };
    struct UnknownOutputAsset {
        std::size_t index = 0;
        friend bool operator==(const UnknownOutputAsset&, const UnknownOutputAsset&) = default;
    };
    struct NoBlindingOutputFound {
        friend bool operator==(const NoBlindingOutputFound&,
                               const NoBlindingOutputFound&) = default;
    };
    // A commitment or proof the curve library could not make, with its text.
    struct BlindingError {
        std::string message;
        friend bool operator==(const BlindingError&, const BlindingError&) = default;
    };
    // A blinded input whose spent output cannot be proven: "no witness_utxo", "no asset_gen",
    // "invalid commitment", or a list of input secrets that does not match the inputs.
    struct InvalidInput {
        std::string message;
        friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
    };
    struct TooManyInputs {
        std::size_t count = 0;
        std::size_t limit = 0;
        friend bool operator==(const TooManyInputs&, const TooManyInputs&) = default;
    };
    std::variant<UnknownOutputValue, UnknownOutputAsset, NoBlindingOutputFound, BlindingError,
                 InvalidInput, TooManyInputs>
        kind;

    // "output {} value must be set", "output {} asset must be set", "no blinding output found",
    // "blinding error: {}", "invalid input: {}", "too many tx inputs: {}, must be no more than {}".
    std::string what() const;
    friend bool operator==(const Error&, const Error&) = default;
};

// Blinds `pset` in place against `input_secrets`, the secrets of the coins its inputs spend, one
// per input in input order (both blinders zero for an unblinded coin): each blinded coin's input
// gets its explicit value and asset with their proofs, each output with a blinding key random
// blinders (the last such output the balancing value blinder), commitments, range and
// surjection proofs, its ephemeral key and blind proofs; explicit amounts and assets stay.
// Returns one entry per output in output order, none for an output left unblinded (the fee).
// More than 256 inputs fail with TooManyInputs before anything changes; after any other error
// the PSET may be partly blinded and is to be dropped.
std::expected<std::vector<std::optional<BlindedOutput>>, Error> blind_pset(
    elements::Pset& pset, std::span<const elements::TxOutSecrets> input_secrets);

// One text per entry: the blinding nonce as 64 lower-case hex digits in stored byte order, or ""
// for an output that was not blinded.
std::vector<std::string> get_blinding_nonces(
    std::span<const std::optional<BlindedOutput>> blinded_outputs);

// Clears every input's explicit value and asset and their proofs, typed or untyped.
void remove_explicit_values(elements::Pset& pset);

// Removes the input's untyped "pset" entries of subtypes 0x11 to 0x14 without key data.
void remove_raw_explicit_values(elements::PsetInput& input);

}  // namespace velmarin_common::pset_blind
