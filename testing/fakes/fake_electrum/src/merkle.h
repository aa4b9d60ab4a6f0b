// The merkle root of a block's transactions, as block headers of both chains carry it.
#pragma once

#include <span>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/transaction.h"

namespace fake_electrum {

// Pairs of txids hashed with double SHA-256, an odd last one paired with itself; zero for no
// transactions.
base::ByteArray<32> merkle_root(std::span<const bitcoin::Txid> txids);

}  // namespace fake_electrum
