// What a scan asks of a Liquid blockchain server, whatever protocol reaches it: block headers,
// transactions, script histories, the chain tip, and the broadcast of a transaction.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "platform/bitcoin/script.h"
#include "platform/elements/block_header.h"
#include "platform/elements/chain_ids.h"
#include "platform/elements/transaction.h"
#include "zorv_purse/error.h"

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

// Each list call is one request batch, answered in the order asked. Calls block until the
// server answered or the connection gave up, and a back end serves one call at a time.
class BlockchainBackend {
public:
    virtual ~BlockchainBackend() = default;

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
