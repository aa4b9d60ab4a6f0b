// Building the unsigned, blinded PSET of a Liquid send from the outcome of coin selection: the
// coins to spend, the outputs to make and the network fee.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/elements/src/address.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/confidential.h"
#include "platform/elements/src/pset.h"
#include "platform/elements/src/transaction.h"
#include "platform/elements/src/unblind.h"
#include "velmarin_common/src/pset_blind.h"

namespace velmarin_common::send_tx::pset {

// One coin to spend: the wallet's own, or a coin of the payjoin server, which become inputs
// alike.
struct PsetInput {
    elements::Txid txid;
    std::uint32_t vout = 0;
    elements::Script script_pub_key;
    // The coin's asset and value exactly as the chain records them.
    elements::ConfidentialAsset asset_commitment;
    elements::ConfidentialValue value_commitment;
    // The coin unblinded; both blinders zero for an unblinded coin.
    elements::TxOutSecrets secrets;
    friend bool operator==(const PsetInput&, const PsetInput&) = default;
};

// One output to make; the address must be confidential.
struct PsetOutput {
    elements::Address address;
    elements::AssetId asset_id;
    std::uint64_t amount = 0;
    friend bool operator==(const PsetOutput&, const PsetOutput&) = default;
};

struct ConstructPsetArgs {
    std::vector<PsetInput> inputs;
    // Every output but the fee, as the caller composes them (recipients, change).
    std::vector<PsetOutput> outputs;
    elements::AssetId policy_asset;
    std::uint64_t network_fee = 0;
};

struct ConstructPsetResult {
    elements::Pset pset;
    // One entry per PSET output, in PSET output order; none for the fee output.
    std::vector<std::optional<pset_blind::BlindedOutput>> blinded_outputs;
};

struct Error {
    std::string message;
    const std::string& what() const { return message; }
    friend bool operator==(const Error&, const Error&) = default;
};

// Fills the buffer with uniformly random bytes.
using RandomSource = std::function<void(std::span<std::uint8_t>)>;

// The blinded, unsigned PSET (version 2) that spends `args.inputs` and pays `args.outputs`, both
// in independently shuffled orders, with the explicit fee output always last. Errors carry the
// text of pset_output or of the blinding error; nothing of a partly built PSET is returned.
// The shuffles draw from the process-wide secure random source.
std::expected<ConstructPsetResult, Error> construct_pset(ConstructPsetArgs args);
// The same with the shuffles drawing from `random`; blinding still uses the secure source.
std::expected<ConstructPsetResult, Error> construct_pset(ConstructPsetArgs args,
                                                         const RandomSource& random);

// The PSET input that spends the coin, carrying it as its witness UTXO (with its commitments, a
// null nonce, its script and no proofs); everything else is left for the caller to add.
elements::PsetInput pset_input(const PsetInput& input);

// The PSET output paying `output`'s explicit amount and asset to its script, with the address's
// blinding key as its blinding key and ECDH key and blinder index 0. Fails with "only blinded
// addresses allowed" for an unconfidential address, then with "Condition failed: `amount > 0`
// (0 vs 0)" for a zero amount.
std::expected<elements::PsetOutput, Error> pset_output(PsetOutput output);

// A uniform random permutation of `count` positions, by Fisher–Yates: position i (from the last
// down to 1) swaps with one drawn uniformly from 0..=i, by rejection so that no index is
// favoured.
std::vector<std::size_t> shuffled_positions(std::size_t count, const RandomSource& random);

}  // namespace velmarin_common::send_tx::pset
