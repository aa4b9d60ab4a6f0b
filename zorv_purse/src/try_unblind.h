// The secrets of one output of a transaction, as a wallet described by its descriptor sees them.
#pragma once

#include <expected>

#include "platform/elements/src/transaction.h"
#include "platform/elements/src/unblind.h"
#include "zorv_purse/src/descriptor.h"
#include "zorv_purse/src/error.h"

namespace zorv_purse::clients {

// An explicit output (asset and value) gives its asset and value with zero blinders, whatever its
// nonce. A fully confidential output (asset, value and nonce) is opened with the blinding key
// that `descriptor` has for its script: MissingPrivateBlindingKey without one, Unblind when the
// range proof does not open with it or opens to other commitments. Any other mix of forms is
// Generic ("received unconfidential or null asset/value/nonce").
std::expected<elements::TxOutSecrets, error::Error> try_unblind(
    const elements::TxOut& output, const descriptor::PurseDescriptor& descriptor);

}  // namespace zorv_purse::clients
