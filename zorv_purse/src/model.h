// The wallet's outputs and transactions as the queries return them to the account managers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitcoin/src/script.h"
#include "platform/elements/src/address.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/transaction.h"
#include "platform/elements/src/unblind.h"
#include "zorv_purse/src/descriptor.h"

namespace zorv_purse::model {

// One output that belongs to the wallet.
struct WalletTxOut {
    elements::OutPoint outpoint;
    bitcoin::Script script_pubkey;
    // Confirmation height of its transaction; absent when unconfirmed.
    std::optional<std::uint32_t> height;
    elements::TxOutSecrets unblinded;
    // Derivation index and chain of its script.
    std::uint32_t wildcard_index = 0;
    descriptor::Chain ext_int = descriptor::Chain::External;
    bool is_spent = false;
    // Confidential when the output is blinded and the wallet knows the script's blinding key.
    elements::Address address;

    friend bool operator==(const WalletTxOut&, const WalletTxOut&) = default;
};

// One transaction of the wallet, with its effect on the wallet.
struct WalletTx {
    elements::Transaction tx;
    elements::Txid txid;
    std::optional<std::uint32_t> height;
    // Net change of the wallet's holdings per asset, by the asset id's internal bytes.
    std::map<elements::AssetId, std::int64_t> balance;
    std::uint64_t fee = 0;
    // "issuance", "reissuance", "burn", "redeposit", "incoming", "outgoing" or "unknown".
    std::string type_;
    // Block time of `height`, when known.
    std::optional<std::uint32_t> timestamp;
    // Per input, the wallet output it spends; per output, the wallet output it is. Absent where
    // the output is not the wallet's.
    std::vector<std::optional<WalletTxOut>> inputs;
    std::vector<std::optional<WalletTxOut>> outputs;

    friend bool operator==(const WalletTx&, const WalletTx&) = default;
};

}  // namespace zorv_purse::model
