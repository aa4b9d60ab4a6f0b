// What the kit reads of a PSET input before signing it or checking its signatures.
#pragma once

#include <optional>

#include "platform/bitcoin/src/script.h"
#include "platform/elements/src/pset.h"
#include "platform/elements/src/transaction.h"

namespace zorv_common::input {

// The output that `input` spends: its witness UTXO when it carries one, else the output of its
// previous transaction at its previous-output index when that exists, else none.
std::optional<elements::TxOut> spent_output(const elements::PsetInput& input);

// True for a version-1 witness program of 32 bytes: 34 bytes starting 0x51 0x20.
bool is_taproot_script(const bitcoin::Script& script);

// True when `input` has a spent output and that output's script is a taproot one.
bool is_taproot_input(const elements::PsetInput& input);

}  // namespace zorv_common::input
