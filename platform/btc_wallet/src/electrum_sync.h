// Brings a wallet's scans to an Electrum server over a shared client: full scans with a stop
// gap, syncs of the revealed scripts, and broadcasts. Every answer is checked before it goes
// into an update: transaction bytes must hash to the txid asked for, headers must be 80 bytes,
// and a broadcast must be answered with the transaction's own txid; a server that lies gives
// a Protocol error and no update.
//
// Fetched transactions and headers stay cached for the adapter's life, shared by the threads
// that use it. Headers are cached by height; a header fetched again that differs from the
// cached one (a reorganisation) empties the header cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>

#include "platform/bitcoin/src/transaction.h"
#include "platform/btc_wallet/src/update.h"
#include "platform/electrum/src/client.h"

namespace btc_wallet {

inline constexpr std::uint32_t kStopGap = 20;
inline constexpr std::size_t kBatchSize = 10;

class ElectrumSync {
public:
    explicit ElectrumSync(std::shared_ptr<electrum::Client> client);
    ~ElectrumSync();
    ElectrumSync(const ElectrumSync&) = delete;
    ElectrumSync& operator=(const ElectrumSync&) = delete;

    electrum::Client& client() const { return *client_; }

    // Scans each chain from index 0, asking for the histories of `batch_size` scripts at a
    // time, until `stop_gap` scripts in a row have none; fetches the transactions found (not
    // those they spend). The update holds, per chain, the last index with history. Two more
    // threads derive the next scripts while the round trips travel; they end with the scan.
    std::expected<Update, electrum::Error> full_scan(const FullScanRequest& request,
                                                     std::uint32_t stop_gap = kStopGap,
                                                     std::size_t batch_size = kBatchSize) const;
    // Asks for the histories of the request's scripts, `batch_size` at a time, and fetches the
    // transactions found; with `fetch_prev_txouts`, also the transactions they spend (coinbase
    // inputs skipped), so that their fees can be known.
    std::expected<Update, electrum::Error> sync(const SyncRequest& request,
                                                std::size_t batch_size = kBatchSize,
                                                bool fetch_prev_txouts = true) const;
    // Sends `tx`; its txid. A server answering with another txid is a Protocol error naming
    // both: the transaction may still have been broadcast.
    std::expected<bitcoin::Txid, electrum::Error> broadcast(const bitcoin::Transaction& tx) const;

private:
    struct Cache;
    class Scan;
    std::shared_ptr<electrum::Client> client_;
    std::unique_ptr<Cache> cache_;
};

}  // namespace btc_wallet
