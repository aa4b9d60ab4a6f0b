// What the wallet works out from its transactions when it is asked, and keeps until it next
// changes: the canonical view and the used indices.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/btc_wallet/src/wallet.h"

namespace btc_wallet {

struct Wallet::View {
    // The canonical transactions in the order transactions() gives.
    std::vector<CanonicalTx> order;
    std::unordered_map<bitcoin::Txid, std::size_t, TxidHash> position_of;  // into `order`
    // The canonical transaction that spends each output.
    std::unordered_map<bitcoin::OutPoint, bitcoin::Txid, OutPointHash> spent_by;
    // The wallet's outputs of the canonical transactions, in their order.
    std::vector<LocalOutput> outputs;
    std::unordered_map<bitcoin::OutPoint, std::size_t, OutPointHash> output_at;  // into `outputs`
};

struct Wallet::Used {
    // The indices, per chain, that an output pays.
    std::array<std::set<std::uint32_t>, 2> by_chain;
};

}  // namespace btc_wallet
