// Finishing the AMP0 inputs of a PSET before the AMP0 service has signed them.
#pragma once

#include <expected>
#include <set>

#include "platform/elements/pset.h"
#include "platform/elements/transaction.h"
#include "velmarin_wallet/amp0/error.h"

namespace velmarin_wallet::amp0 {

// Gives every input of `pset` whose outpoint is in `amp0_inputs` its final witness, with a
// placeholder where the AMP0 service's signature goes. Nothing to do for an empty set.
//
// Stand-in until AMP0 co-signing is built: any AMP0 input fails with Transaction "AMP0 inputs
// cannot be finished yet", so that a PSET is never passed on as finished when it is not.
std::expected<void, Error> finalize_with_placeholder(
    elements::Pset& pset, const std::set<elements::OutPoint>& amp0_inputs);

}  // namespace velmarin_wallet::amp0
