// What a scan asks of a Liquid blockchain server, whatever protocol reaches it: block headers,
// transactions, script histories, the chain tip, and the broadcast of a transaction.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "platform/bitcoin/src/script.h"
#include "platform/elements/src/block_header.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/transaction.h"
#include "zorv_purse/src/error.h"

namespace zorv_purse::clients {

// One transaction of a script's history. A height of 1 or more is the block that confirms it;
// below 1 (servers say 0, or -1 when its inputs are unconfirmed too) it is unconfirmed.
struct History {
    elements::Txid txid;
    std::int32_t height = 0;
    // The confirming block, from back ends that know it; never from an Electrum server.
    std::optional<elements::BlockHash> block_hash;
    friend bool operator==(const History&, const History&) = default;
};

// Optional methods a back end may serve.
enum class Capability { Waterfalls };

}  // namespace zorv_purse::clients

namespace zorv_purse::clients::blocking {

using error::Error;

// A transaction that came in, still to be decoded: calling it decodes the transaction and
// checks that it is the one asked for, giving it or the error get_transactions would give for
// it. It may be called on any thread, once.
using ArrivedTransaction = std::move_only_function<std::expected<elements::Transaction, Error>()>;
// Told of each transaction as it comes in, with its place in the list asked for.
using TransactionArrived = std::function<void(std::size_t, ArrivedTransaction)>;

// Each list call is one request batch, answered in the order asked. Calls block until the
// server answered or the connection gave up, and a back end serves one call at a time.
class BlockchainBackend {
public:
    virtual ~BlockchainBackend() = default;

    // The transactions `txids` in the one request of get_transactions, each handed to
    // `arrived` as soon as it is in, while later ones may still be on their way, so that the
    // caller can work on them meanwhile. `arrived` may run on another thread than the
    // caller's, never for two places at once, and gets each place at most once. The error is
    // that of the request itself; a transaction that does not decode or is not the one asked
    // for fails when it is decoded. This default calls get_transactions and hands its
    // transactions over in order once all are in.
    virtual std::expected<void, Error> get_transactions_as_they_come(
        std::span<const elements::Txid> txids, const TransactionArrived& arrived) {
        auto txs = get_transactions(txids);
        if (!txs) return std::unexpected(std::move(txs.error()));
        for (std::size_t place = 0; place < txs->size(); ++place) {
            arrived(place,
                    [tx = std::move((*txs)[place])]() mutable
                    -> std::expected<elements::Transaction, Error> { return std::move(tx); });
        }
        return {};
    }

    // The headers at `heights`, in that order. `block_hashes` may name the block at a height for
    // back ends that fetch headers by hash.
    virtual std::expected<std::vector<elements::BlockHeader>, Error> get_headers(
        std::span<const std::uint32_t> heights,
        const std::map<std::uint32_t, elements::BlockHash>& block_hashes) = 0;
    // The transactions `txids`, in that order, each checked to be the one asked for.
    virtual std::expected<std::vector<elements::Transaction>, Error> get_transactions(
        std::span<const elements::Txid> txids) = 0;
    // The history of each script, in the order of `scripts`.
    virtual std::expected<std::vector<std::vector<History>>, Error> get_scripts_history(
        std::span<const bitcoin::Script> scripts) = 0;
    // The current chain tip.
    virtual std::expected<elements::BlockHeader, Error> tip() = 0;
    // Sends `tx` to the network; the txid the server reports for it.
    virtual std::expected<elements::Txid, Error> broadcast(const elements::Transaction& tx) = 0;

    // Whether the back end serves only wallets that track unspent outputs and no history.
    virtual bool utxo_only() const = 0;
    virtual std::set<Capability> capabilities() const = 0;
};

}  // namespace zorv_purse::clients::blocking
