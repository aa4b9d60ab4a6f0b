// A user-signed AMP0 spend to co-sign: AMP0 2-of-2 inputs (P2SH-P2WSH, the service's key first)
// signed by the user and not finalised, optionally after one foreign P2WPKH input that is
// already final, paying one explicit output and the fee. The Cosigner that comes with it knows
// the service keys and the spent outputs.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/elements/src/pset.h"
#include "platform/secp/src/keys.h"
#include "testing/fakes/fake_amp0/src/cosigner.h"

namespace fake_amp0 {

struct Spend {
    elements::Pset pset;
    Cosigner cosigner;
    std::vector<secp::PublicKey> user_keys;     // one per AMP0 input, in input order
    std::vector<secp::PublicKey> service_keys;  // likewise
    std::vector<std::size_t> amp0_indexes;
};

// `amp0_inputs` AMP0 inputs (at least 1); with `foreign_first` a final foreign input comes first.
Spend make_spend(std::size_t amp0_inputs, bool foreign_first);

}  // namespace fake_amp0
