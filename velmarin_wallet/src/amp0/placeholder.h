// Finishing the AMP0 inputs of a user-signed PSET before the AMP0 service has signed them: the
// service's signature slot holds a placeholder of a real signature's size, so that the
// transaction can be extracted (for its size, or for the service to sign).
#pragma once

#include <cstddef>
#include <expected>
#include <set>
#include <utility>

#include "platform/base/src/bytes.h"
#include "platform/elements/src/pset.h"
#include "platform/elements/src/transaction.h"
#include "velmarin_wallet/src/amp0/error.h"

namespace velmarin_wallet::amp0 {

// 0x30 0x44 0x02 0x20, 32 × 0x7f, 0x02 0x20, 32 × 0x7f, then SIGHASH_ALL: 71 bytes.
base::Bytes placeholder_signature();

// The final script sig (one push of the redeem script) and witness (empty, the placeholder,
// the user's signature as stored, the witness script) of an AMP0 input. Transaction errors
// "input {index}: missing witness script", "…: missing redeem script", "…: not signed" and
// "…: too many signatures".
std::expected<std::pair<elements::Script, elements::Witness>, Error> placeholder_scripts(
    std::size_t index, const elements::PsetInput& input);

// Finalises every input of `pset` whose outpoint is in `amp0_inputs` with its placeholder
// scripts, and drops its signing fields (partial signatures, sighash type, redeem and witness
// scripts, BIP-32 derivations). On an error the inputs before stay finalised: the caller drops
// such a PSET.
std::expected<void, Error> finalize_with_placeholder(
    elements::Pset& pset, const std::set<elements::OutPoint>& amp0_inputs);

// The transaction of `pset` with the final scripts of its final inputs and the placeholder
// scripts of every other one (its AMP0 inputs). Transaction error "can't extract the
// transaction: {why}", or one of placeholder_scripts.
std::expected<elements::Transaction, Error> prepare_for_cosign(const elements::Pset& pset);

}  // namespace velmarin_wallet::amp0
