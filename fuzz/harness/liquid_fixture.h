// A small Liquid chain made the way the tests make theirs (the fake Electrum server's builder):
// explicit and confidential payments with real proofs, spends, and the blocks that confirm
// them. Seeds built from it reach past the checks that random bytes never pass.
#pragma once

#include <vector>

#include "platform/elements/src/transaction.h"
#include "testing/fakes/fake_electrum/src/liquid_builder.h"

namespace fuzz {

struct LiquidFixture {
    fake_electrum::LiquidBuilder builder;
    std::vector<bitcoin::Txid> txids;  // in the order they were made
    std::uint32_t tip_height = 0;
    secp::SecretKey blinding_key;  // the confidential outputs are blinded to its public key
};

// Made once per process: the proofs cost milliseconds each.
const LiquidFixture& liquid_fixture();

}  // namespace fuzz
