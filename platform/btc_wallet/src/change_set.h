// What a wallet changed since it was last saved, and all that it holds, in one form: the store
// appends one change set per save and merges them when it is opened.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/network.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/btc_wallet/src/chain.h"
#include "platform/btc_wallet/src/error.h"
#include "platform/btc_wallet/src/keychain.h"

namespace btc_wallet {

struct AnchoredTx {
    Anchor anchor;
    bitcoin::Txid txid;
    friend auto operator<=>(const AnchoredTx&, const AnchoredTx&) = default;
    friend bool operator==(const AnchoredTx&, const AnchoredTx&) = default;
};

// Merging is the same in any order: maps and sets are united; last-seen and eviction times and
// revealed indices take the larger value, first-seen times the smaller (the first sighting);
// chain changes of one height take the later revision. The descriptors and the network are set
// once and must agree. Two different values for one key (a transaction with another witness,
// an output of another value) keep the larger by their bytes, so that the result still does
// not depend on the order.
struct ChangeSet {
    std::optional<std::string> descriptor;         // the receive chain's, without checksum
    std::optional<std::string> change_descriptor;  // the change chain's
    std::optional<bitcoin::Network> network;
    ChainChanges blocks;
    std::map<bitcoin::Txid, bitcoin::Transaction> txs;
    // Outputs known without their transaction: those that the wallet's transactions spend.
    std::map<bitcoin::OutPoint, bitcoin::TxOut> txouts;
    std::set<AnchoredTx> anchors;
    std::map<bitcoin::Txid, std::uint64_t> first_seen;  // seconds since 1970
    std::map<bitcoin::Txid, std::uint64_t> last_seen;
    std::map<bitcoin::Txid, std::uint64_t> evicted_at;
    std::map<Keychain, std::uint32_t> last_revealed;

    bool is_empty() const;
    // Whether it holds anything of the transaction history: transactions, outputs, anchors,
    // seen or eviction times.
    bool has_transaction_changes() const;
    // The ids of the transactions it adds, in id order.
    std::vector<bitcoin::Txid> txids() const;

    // Takes `other` in; Unreadable when a set-once field differs (nothing is changed then).
    std::expected<void, Error> merge(const ChangeSet& other);

    friend bool operator==(const ChangeSet&, const ChangeSet&) = default;
};

// The change set in the compact record encoding, and back. Decoding fails with the codec's
// text, or when a transaction or the network is not one.
base::Bytes encode(const ChangeSet& changes);
std::expected<ChangeSet, std::string> decode(base::ByteSpan bytes);

}  // namespace btc_wallet
