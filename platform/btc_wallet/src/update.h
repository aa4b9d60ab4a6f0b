// What the wallet hands to a scan (requests) and what a scan hands back (updates). Requests are
// copies: a scan runs on another thread, without the wallet.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/bitcoin/src/block_header.h"
#include "platform/bitcoin/src/script.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/btc_wallet/src/chain.h"
#include "platform/btc_wallet/src/hashing.h"
#include "platform/btc_wallet/src/keychain.h"

namespace btc_wallet {

// What the wallet knows already, so that a scan does not fetch it again: transactions held
// whole, and outputs held alone.
struct KnownData {
    std::unordered_set<bitcoin::Txid, TxidHash> txids;
    std::unordered_set<bitcoin::OutPoint, OutPointHash> outputs;
};

// What every scan starts from.
struct ScanBase {
    // The local chain's checkpoints; the scan fetches the latest of them again, so that the
    // update can be checked to connect.
    std::map<std::uint32_t, bitcoin::BlockHash> local_chain;
    std::shared_ptr<const KnownData> known;
    // For each script (by its bytes), the unconfirmed transactions of the canonical view that
    // touch it: one that the server no longer lists for it has left the mempool.
    std::unordered_map<std::string, std::vector<bitcoin::Txid>, ScriptKeyHash, std::equal_to<>>
        expected;
};

// Scans both chains from index 0 until a run of unused scripts.
struct FullScanRequest : ScanBase {
    std::array<KeychainDescriptor, 2> keychains;
};

struct SyncScript {
    Keychain keychain;
    std::uint32_t index;
    bitcoin::Script script;
};

// Syncs the revealed scripts of both chains.
struct SyncRequest : ScanBase {
    std::vector<SyncScript> scripts;
};

// What a scan found. Applying it is all or nothing (Wallet::apply_update).
struct Update {
    // The server's tip, the blocks of the anchors, and the local chain's latest checkpoints as
    // the server has them.
    std::map<std::uint32_t, bitcoin::BlockHash> chain;
    // Transactions the wallet did not hold, and outputs that transactions spend.
    std::vector<bitcoin::Transaction> txs;
    std::map<bitcoin::OutPoint, bitcoin::TxOut> txouts;
    std::vector<std::pair<bitcoin::Txid, Anchor>> anchors;
    // Transactions the server lists as unconfirmed.
    std::vector<bitcoin::Txid> unconfirmed;
    // Unconfirmed transactions that a scanned script no longer lists.
    std::vector<bitcoin::Txid> evicted;
    // A full scan's last index with history, per chain.
    std::map<Keychain, std::uint32_t> last_active;
};

}  // namespace btc_wallet
